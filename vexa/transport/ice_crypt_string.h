// A plain secret text handed where the substrate expects a protected string
// (the proxy password).
#pragma once

#include <string>
#include <vector>

#include "rtc_base/crypt_string.h"

namespace vexa::transport {

class MyCryptString final : public rtc::CryptStringImpl {
 public:
  explicit MyCryptString(std::string text) : text_(std::move(text)) {}
  ~MyCryptString() override = default;
  size_t GetLength() const override { return text_.size(); }
  // Copies the characters and, with `nullterminate`, a terminating zero.
  void CopyTo(char* dest, bool nullterminate) const override;
  // The percent-encoded text (unreserved characters stay as they are).
  std::string UrlEncode() const override;
  rtc::CryptStringImpl* Copy() const override { return new MyCryptString(text_); }
  void CopyRawTo(std::vector<unsigned char>* dest) const override { dest->assign(text_.begin(), text_.end()); }

 private:
  std::string text_;
};

}  // namespace vexa::transport
