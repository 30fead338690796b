// The OTP page against the real key service and the simulated key: the code
// that the page shows and copies is the one oathtool computes for the
// record's secret at the time step of the page's clock, which the test sets.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <caf/actor_cast.hpp>
#include <caf/io/middleman.hpp>
#include <caf/scoped_actor.hpp>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "common/config.hpp"
#include "common/errors.hpp"
#include "common/request_view.hpp"
#include "desktop/forms/otp_widget.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/chosen_unix_time.hpp"
#include "tests/support/oathtool.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_actor_system.hpp"
#include "tests/support/velkaris_under_test.hpp"

using namespace std::chrono_literals;

namespace {

struct record {
  std::string name;
  OathtoolRecord otp;
};

const record record_a{"OtpPageA", {"JBSWY3DPEHPK3PXP", 30, 6, "sha1"}};
const record record_b{"OtpPageB", {"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", 60, 8, "sha256"}};

std::string run(std::vector<std::string> argv, std::vector<std::string> env) {
  ProgramRun child = run_to_end({std::move(argv), std::move(env)}, {}, 10s);
  if (child.exit_code != 0)
    throw std::runtime_error("failed: " + child.output);
  return child.output;
}

// Seven seconds into a step of both periods.
constexpr int64_t test_time = 1700000040 + 7;

// The key's PIN, kept as the policy record's digest: the service gives
// codes only under a valid policy, and the page shows them only once a PIN
// is set.
constexpr const char* pin = "Otp1Page";

class OtpPageWithService : public testing::Test {
protected:
  void SetUp() override {
    env = {"QV_KEY_STATE=" + dir.file("key.json")};
    qvkey({"plug"});
    for (const auto& r : {record_a, record_b})
      qvkey({"add", r.name, "--secret", r.otp.secret, "--period",
             std::to_string(r.otp.period), "--digits", std::to_string(r.otp.digits),
             "--algo", r.otp.algorithm});
    qvkey({"policy", "init", "--expire-days", "90", "--code", pin});
    service = std::make_unique<VelkarisUnderTest>(env);
    service->start(VelkarisUnderTest::Mode::service);
    connect();
  }

  void TearDown() override {
    page.reset();
    service.reset();
  }

  void qvkey(std::vector<std::string> args) {
    args.insert(args.begin(), QVKEY);
    run(std::move(args), env);
  }

  void connect() {
    auto& sys = test_actor_system();
    auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      auto front = sys.middleman().remote_actor(service_host, service_port);
      if (front) {
        caf::scoped_actor self{sys};
        self->request(*front, caf::infinite, get_atom::value,
                      actor_fido_otp::value)
          .receive(
            [&](caf::actor& x) { key = caf::actor_cast<fido_otp_actor>(x); },
            [&](caf::error& err) { FAIL() << print_error(err); });
        return;
      }
      if (std::chrono::steady_clock::now() > deadline)
        FAIL() << "no service on port " << service_port;
      std::this_thread::sleep_for(100ms);
    }
  }

  /// Waits, at most 30 s, until the page shows `expected`; the code it
  /// shows last.
  std::string shown_code(const std::string& expected) {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    auto button = page->findChild<QPushButton*>("pushButton");
    std::string code;
    while (std::chrono::steady_clock::now() < deadline) {
      QTest::qWait(100);
      QTest::mouseClick(button, Qt::LeftButton);
      code = QGuiApplication::clipboard()->text().toStdString();
      if (code == expected)
        break;
    }
    return code;
  }

  chosen_unix_time time{test_time};
  TempDir dir{"otp-page-key-"};
  std::vector<std::string> env;
  std::unique_ptr<VelkarisUnderTest> service;
  fido_otp_actor key;
  std::unique_ptr<OtpWidget> page;
};

TEST_F(OtpPageWithService, ShowsTheCodeThatOathtoolComputes) {
  // The service on the port is ours: it lists the records just made.
  request_view<fido_otp_actor> call{test_actor_system(), key};
  auto infos = call(get_atom::value, info_atom::value);
  ASSERT_TRUE(infos) << print_error(infos.error());
  ASSERT_EQ(*infos, (OtpTokenInfoList{{record_a.name, 30}, {record_b.name, 60}}))
    << "another service holds port " << service_port;

  page = std::make_unique<OtpWidget>(nullptr, key, pin);
  page->show();
  const auto code_a = oathtool_code(record_a.otp, test_time);
  EXPECT_EQ(shown_code(code_a), code_a);

  page->findChild<QComboBox*>("comboBox")->setCurrentText(
    QString::fromStdString(record_b.name));
  const auto code_b = oathtool_code(record_b.otp, test_time);
  EXPECT_EQ(shown_code(code_b), code_b);

  // The next step: the page fetches its code by itself.
  time.set(test_time + record_b.otp.period);
  const auto next_b = oathtool_code(record_b.otp, test_time + record_b.otp.period);
  ASSERT_NE(next_b, code_b);
  EXPECT_EQ(shown_code(next_b), next_b);
}

} // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  test_actor_system();
  QApplication app(argc, argv);
  const int result = RUN_ALL_TESTS();
  end_test_actor_system();
  return result;
}
