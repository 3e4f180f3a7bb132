// Static checks of view markup, for the lint test program: the markup
// parses, every element type and attribute member resolves (platform types
// through the layer's registry, app types through `provider`), and a view's
// descriptor matches it (every bound part is an x:Name of the markup, every
// x:ConnectionId of the markup is in the connection table and back), and a
// binding whose path ends in "Password" targets only a PasswordBox's
// Password (the program's two password members are shown nowhere else).
// Views register their descriptor's summary with RegisterViewForLint so the
// lint test checks each later view without code of its own.
// Threading: any thread for LintMarkup; registration at start-up.
// Failures: none thrown; problems come back as messages "<uri>: <what>".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/string.h"
#include "platform/xaml/markup/xaml_metadata.h"

namespace GUI {

struct ViewLintEntry {
  platform::String uri;
  std::vector<platform::String> parts;
  std::vector<std::int32_t> connection_ids;
};

std::vector<std::string> LintMarkup(std::string_view markup, const ViewLintEntry& view,
                                    platform::xaml::markup::IXamlMetadataProvider* provider);

// Views known to the lint test.
void RegisterViewForLint(ViewLintEntry entry);
const std::vector<ViewLintEntry>& RegisteredViews();

}  // namespace GUI
