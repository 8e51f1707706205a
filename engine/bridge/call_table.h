#pragma once
// The call table: one entry per API function id, each with the prepare step
// that decodes the call's arguments on the calling thread, frees the request
// buffer and queues the job that runs the bound engine function.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmorin::bridge {

// Starts one call (the body of the export bridge_dispatch). An id outside 1
// to 70 ends the process; a malformed message gets the panic reply.
void dispatch(std::int32_t id, std::int64_t reply_port, std::uint8_t* buffer, std::int32_t capacity,
              std::int32_t length);

// Decodes a message for the id exactly as its prepare step would, without
// taking the buffer over or queueing anything. False (with the fault text in
// `error`) for a malformed message. The id must be 1 to 70.
bool check_request(int id, const std::uint8_t* data, std::size_t capacity, std::int64_t length,
                   std::string* error = nullptr);

// The engine name of an id ("" outside 1 to 70), and whether its function is bound.
std::string_view function_name(int id);
bool is_bound(int id);

}  // namespace velmorin::bridge
