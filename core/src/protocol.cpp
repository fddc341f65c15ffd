#include "protocol.h"

namespace zumrek {

Result<std::string> protocol_command(std::string_view) { return fail("not built yet"); }
Result<void> register_url_protocol(std::string_view) { return fail("not built yet"); }
Result<void> unregister_url_protocol(std::string_view) { return fail("not built yet"); }
Result<std::optional<std::string>> registered_protocol_folder() { return fail("not built yet"); }

}  // namespace zumrek
