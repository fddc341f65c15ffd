// Page-wide behaviour: no context menu outside text fields, no dragging of pictures.

const TEXT_INPUTS = new Set(['text', 'search', 'password', 'number', 'url', 'email', 'tel']);

export function allowsContextMenu(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target.closest('textarea')) return true;
  if (target instanceof HTMLElement && target.isContentEditable) return true;
  const input = target.closest('input');
  return input !== null && TEXT_INPUTS.has(input.type);
}

export function installDocumentRules(doc: Document): void {
  doc.addEventListener('contextmenu', (event) => {
    if (!allowsContextMenu(event.target)) event.preventDefault();
  });
  doc.addEventListener('dragstart', (event) => {
    const target = event.target;
    if (target instanceof Element && target.closest('img, svg, [role="img"]')) event.preventDefault();
  });
}
