// Hostile HTTP answers for the loopback HttpTestServer: what a server that
// wants to hurt its client does with a request. Each function gives the
// server's Serve (or Route) for one trick; the server answers every request
// of every connection with it.
#pragma once

#include <cstdint>
#include <string>

#include "tests/servers/http_test_server.h"

namespace velkin_test::hostile {

// "302" to `location`, for every request.
HttpTestServer::Route RedirectTo(const std::string& location);
// A "200" announcing `announced` body bytes (the text as written, so
// "4294967296" or 30 digits are possible), then `sent` bytes of body, then
// a close (`close`) or a stall until the client leaves.
HttpTestServer::Serve AnnounceLength(const std::string& announced, std::size_t sent, bool close);
// A chunked "200" whose first chunk announces `chunkSizeHex` bytes, then a
// few bytes of it and a stall.
HttpTestServer::Serve HugeChunk(const std::string& chunkSizeHex);
// A "200" with a body of 100000 bytes, written one byte every `gapMs`
// milliseconds (the status line included) until the client leaves.
HttpTestServer::Serve Drip(int gapMs);
// Reads the request, then resets the connection (RST, no answer).
HttpTestServer::Serve ResetAfterRequest();

}  // namespace velkin_test::hostile
