#pragma once
// The script the shell injects into its pages before they run: the bridge's invoke and the
// drag-region behaviour.
namespace zumrek::shell {

inline constexpr const char* kBridgeScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zumrek;
  if (!handler) return;
  const invoke = (command, args) =>
    handler.postMessage({ command: String(command), args: args === undefined ? {} : args }).then((reply) =>
      reply && reply.ok ? reply.value : Promise.reject(reply ? reply.error : 'no reply'));
  Object.defineProperty(window, '__ZUMREK_SHELL__', {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
  });
  // A press directly on an element whose drag-region attribute is empty moves the window; a
  // double press toggles maximize. Presses on children keep their own behaviour.
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    const target = event.target;
    if (!(target instanceof Element) || target.getAttribute('data-drag-region') !== '') return;
    event.preventDefault();
    invoke(event.detail === 2 ? 'window.drag_toggle_maximize' : 'window.start_dragging', {}).catch(() => {});
  });
})();)JS";

}  // namespace zumrek::shell
