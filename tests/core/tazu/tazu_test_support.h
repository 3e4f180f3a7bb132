// Shared pieces of the Tazu client suites: the loopback server fixture and
// text helpers (tests/support/tazu_server_fixture.h), and records read from
// hand-written XML.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/dispatcher/logins/tazu_login.h"
#include "core/tazu/qaro/qaro_settings.h"
#include "core/runtime/helpers/platform_helpers.h"
#include "core/runtime/xml/xml_tag.h"
#include "platform/core/box.h"
#include "platform/net/stream_socket.h"
#include "platform/threading/sync.h"
#include "tests/servers/tazu_test_server.h"
#include "tests/support/tazu_server_fixture.h"

namespace tazu_test {

// A hand-written fixture parsed; its root element is handed to the records.
struct XmlDoc {
  explicit XmlDoc(const std::string& xml) : root(std::make_unique<XMLTag>(nullptr)) { ok = root->Parse(U(xml)); }
  XMLTag* operator->() { return root.get(); }
  XMLTag* get() { return root.get(); }
  std::unique_ptr<XMLTag> root;
  bool ok = false;
};

// A record of type R read from `xml`; the fixture must parse and the record
// read it without error.
template <class R>
R ReadRecord(const std::string& xml) {
  XmlDoc doc(xml);
  EXPECT_TRUE(doc.ok) << xml;
  R record;
  EXPECT_EQ(record.Parse(doc.get()), 0);
  return record;
}

}  // namespace tazu_test
