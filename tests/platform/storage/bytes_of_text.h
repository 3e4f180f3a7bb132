// The bytes of a text, for writing files from readable literals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace storage_test {

inline std::vector<std::uint8_t> BytesOf(const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); }

}  // namespace storage_test
