// The Qt tests run offscreen unless told otherwise, with one application for the whole run.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // The program keeps the user's settings (its recent files); the tests keep theirs in a folder of
  // their own, never the user's.
  const char* tmp = std::getenv("TMPDIR");
  std::string config = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                       "/parcelscope-qt-test-config-XXXXXX";
  const bool made = ::mkdtemp(config.data()) != nullptr;
  if (made) ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (made) std::filesystem::remove_all(config);
  return status;
}
