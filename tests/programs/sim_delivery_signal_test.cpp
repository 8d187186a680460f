// The delivery bench ended by a signal leaves no channel segment behind
// (and no receiver process).
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Processes that came to us as their parent ended (we are their subreaper).
void end_adopted_children() {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("PPid:", 0) == 0 && std::stoi(line.substr(5)) == getpid())
        kill(std::stoi(entry.path().filename().string()), SIGKILL);
    }
  }
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

TEST(SimDeliveryBench, EndedBySignalRemovesItsSegment) {
  const char* dir = std::getenv("VEK_BINARY_DIR");
  const std::string bench = std::string(dir ? dir : ".") + "/sim_delivery_bench";
  if (access(bench.c_str(), X_OK) != 0) GTEST_SKIP() << "sim_delivery_bench is not built (no Google Benchmark)";
  // The bench's receiver comes to us when the bench is gone, so that we
  // can tell whether it was ended too.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(bench.c_str(), bench.c_str(), "200", "256", nullptr);
      _exit(127);
    }
    const std::string segment = "/dev/shm/vek-sim-bench-" + std::to_string(pid);
    bool seen = false;
    for (int i = 0; i < 500 && !seen; ++i) {
      seen = exists(segment);
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Into the transfer: both stations are on the channel.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, signo);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(seen) << "the bench never made " << segment;
    EXPECT_FALSE(exists(segment)) << segment << " left behind after signal " << signo;
    if (exists(segment)) unlink(segment.c_str());
    // The receiver goes too: reaped here once it has ended.
    bool receiver_gone = false;
    for (int i = 0; i < 200 && !receiver_gone; ++i) {
      const pid_t reaped = waitpid(-1, nullptr, WNOHANG);
      receiver_gone = reaped > 0 || (reaped < 0 && errno == ECHILD);
      if (!receiver_gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(receiver_gone) << "the receiver still runs after signal " << signo;
    end_adopted_children();
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
