// Base64 (RFC 4648 alphabet, "=" padding, no line breaks) for Dwex packet
// fields and proxy authentication. Neither direction fails.
#pragma once

#include <string>
#include <vector>

// Writes 4 * ceil(count / 3) characters (no terminator) and returns that number.
int XOBRA_Base64Encode(const void* input, int count, char* output);
// Decodes count / 4 whole groups (the rest is ignored), 3 bytes per group
// written to `output` (room for 3 * (count / 4) bytes); returns 3 per group
// less the number of "=" seen. No white space is skipped and no error is
// reported; a character outside the alphabet counts as 0 bits.
int XOBRA_Base64Decode(const char* input, int count, void* output);

// Convenience forms over standard containers.
std::string XOBRA_Base64EncodeToString(const void* input, std::size_t count);
std::vector<unsigned char> XOBRA_Base64DecodeToBytes(const char* input, std::size_t count);
