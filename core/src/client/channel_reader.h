#pragma once
// The reader of a ClientChannel, which the client folder records and the client manifest share.
#include "base/json_reader.h"
#include "zumrek/core/client/client_channel.h"

namespace zumrek {

// A channel read straight from a document: "rc" or "dev", or an object whose one key is one of
// them with null as its value.
json::Status read_client_channel(json::Reader& in, ClientChannel& out);

// The two channel readers in one: the held form (inside the client manifest) also takes an
// empty object as the value of the object form.
json::Status read_client_channel_form(json::Reader& in, ClientChannel& out, bool held);

}  // namespace zumrek
