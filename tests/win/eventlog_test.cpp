/*
 * Checks that reported events land in the log of their source, as read_event_log reads them back.
 * It also checks that the log file holds one line per event, with control characters escaped. A
 * source with a key under the System log's EventLog key writes to System, while an unregistered
 * source goes to Application. Bad server names, empty source names and null handles are refused.
 */
#include <fstream>
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "win/base/last_error.hpp"
#include "win/eventlog/event_log.hpp"
#include "win/eventlog/event_record.hpp"
#include "win/registry/registry.hpp"

namespace {

using trivond::win::eventlog::read_event_log;
using trivond::win::test::TempRoot;

// Opens the source, reports the strings as one event, then closes the source, asserting each step.
void report(LPCWSTR source, WORD type, std::vector<LPCWSTR> strings) {
  HANDLE h = RegisterEventSourceW(nullptr, source);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(ReportEventW(h, type, 0, 0, nullptr, static_cast<WORD>(strings.size()), 0, strings.data(), nullptr));
  EXPECT_TRUE(DeregisterEventSource(h));
}

TEST(EventLogTest, EventsGoToTheLogOfTheirSourceOneLineEach) {
  TempRoot root;
  HKEY source = nullptr;
  // Registering this source under the System log is what sends its event to System rather than
  // Application.
  ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\System\\Disk Watch",
                          &source),
            ERROR_SUCCESS);
  RegCloseKey(source);

  report(L"KorvaneVelkaris", EVENTLOG_INFORMATION_TYPE, {L"Service stopped"});
  report(L"Disk Watch", EVENTLOG_ERROR_TYPE, {L"line one\nline\ttwo \\ end"});
  report(L"KorvaneVelkaris", EVENTLOG_WARNING_TYPE, {L"first", L"second"});

  auto application = read_event_log("Application");
  ASSERT_EQ(application.size(), 2u);
  EXPECT_EQ(application[0].source, L"KorvaneVelkaris");
  EXPECT_EQ(application[0].type, EVENTLOG_INFORMATION_TYPE);
  EXPECT_EQ(application[0].text, L"Service stopped");
  // Only the timestamp's length is checked, since its value depends on the clock.
  EXPECT_EQ(application[0].time.size(), std::string("2025-01-31T09:15:02.120Z").size());
  EXPECT_EQ(application[1].type, EVENTLOG_WARNING_TYPE);
  // Several insertion strings are joined with single spaces into one text.
  EXPECT_EQ(application[1].text, L"first second");

  auto system = read_event_log("System");
  ASSERT_EQ(system.size(), 1u);
  EXPECT_EQ(system[0].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(system[0].text, L"line one\nline\ttwo \\ end");

  std::string raw;
  std::ifstream in(trivond::win::eventlog::event_log_file("System"));
  std::getline(in, raw);
  // On disk the fields are tab-separated, and the newline, tab and backslash in the text are
  // written as \n, \t and \\, which keeps each event on one line.
  EXPECT_NE(raw.find("\tDisk Watch\tError\tline one\\nline\\ttwo \\\\ end"), std::string::npos) << raw;
}

TEST(EventLogTest, SourcesNeedANameOnThisMachine) {
  TempRoot root;
  // A remote server name fails with RPC_S_SERVER_UNAVAILABLE and an empty source name fails. A
  // null handle makes ReportEventW fail with ERROR_INVALID_HANDLE.
  EXPECT_EQ(RegisterEventSourceW(L"\\\\other", L"KorvaneVelkaris"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
  EXPECT_EQ(RegisterEventSourceW(nullptr, L""), nullptr);
  LPCWSTR text = L"x";
  EXPECT_FALSE(ReportEventW(nullptr, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, &text, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

} // namespace
