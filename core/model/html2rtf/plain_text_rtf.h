// Plain text to RTF: a one-run document with the writer's default format, for
// texts the GUI shows in rich-text form (an authorization request that came
// without text gets the RTF form of its default text this way).
#pragma once

#include <memory>

#include "core/model/html2rtf/rtf_lib.h"
#include "core/runtime/text/xobra_string.h"
#include "platform/core/string.h"

// Writes `text` (unchanged and unescaped, no new paragraph) as the single run
// of a new document in `writer`. Empty when the writer fails the run.
XOBRA_CString XOBRA_PlainTextToRtf(CRtfLib& writer, const XOBRA_CString& text);

// Keeps one writer, created on first use, and reuses it for every call. Used
// on one thread (the GUI dispatcher's UI thread).
class CPlainTextRtfWriter {
 public:
  platform::String PlainTextToRtf(const platform::String& text);

 private:
  std::shared_ptr<CRtfLib> m_pRtfLib;
};
