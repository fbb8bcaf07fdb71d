// random_kills WRITER BIN_DIR SEED COUNT
// Runs one of the programs that write a named file COUNT times, each time
// killed at a random moment of its run by a random one of the signals that
// end a program from outside, and counts what it left behind: temporary
// files beside its output, and (the thumbnailer) scratch directories. The
// moments and signals come from SEED, so a run can be repeated. Prints one
// line and exits 0 only when nothing was left.
//
// WRITER: loopgen, figconv, duokeys, thumbnailer, viewer (snapshots and a
// recording at once).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Run {
  std::vector<std::string> args;                         // the program first
  std::vector<std::pair<std::string, std::string>> env;  // added
  std::string input;                                     // on standard input
  std::set<std::string> expected;                        // names that may be in the work directory
  std::vector<std::string> watched;                      // directories whose every entry must be expected
};

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string squareFigure() {
  // Big enough that writing its snapshots and figure takes a while.
  std::string text = "5000\n1\n2000\n";
  for (int i = 0; i < 2000; ++i)
    text += std::to_string((i * 37) % 400 - 200) + " 0 " + std::to_string((i * 91) % 400 - 200) + (i ? " L\n" : " M\n");
  return text;
}

Run prepare(const std::string& writer, const std::string& bin, const std::string& dir) {
  Run run;
  if (writer == "loopgen") {
    run.args = {bin + "/loopgen"};
    run.input = dir + "/loop.fig\n1000\n32766\n1\n90\n2\n0\n3\n0\n";
    run.expected = {"loop.fig"};
  } else if (writer == "figconv") {
    std::string rows;
    for (int i = 0; i < 30000; ++i) rows += std::to_string(i % 1000) + " " + std::to_string(i / 1000) + " 0\n";
    writeFile(dir + "/rows.csv", rows);
    run.args = {bin + "/figconv", dir + "/rows.csv", "-o", dir + "/rows.fig", "--reals"};
    run.expected = {"rows.csv", "rows.fig"};
  } else if (writer == "duokeys") {
    run.args = {bin + "/duokeys", "-o", dir + "/turn.keys", "right*30000"};
    run.expected = {"turn.keys"};
  } else if (writer == "thumbnailer") {
    writeFile(dir + "/square.fig", squareFigure());
    fs::create_directory(dir + "/tmp");
    run.args = {bin + "/duoview-thumbnailer", "-s", "256", dir + "/square.fig", dir + "/square.png"};
    run.env = {{"TMPDIR", dir + "/tmp"}};
    run.expected = {"square.fig", "square.png", "tmp"};
    run.watched = {dir + "/tmp"};
  } else if (writer == "viewer") {
    writeFile(dir + "/square.fig", squareFigure());
    writeFile(dir + "/keys", std::string(40, '6') + "q");
    fs::create_directory(dir + "/shots");
    run.args = {bin + "/duoview", dir + "/square.fig"};
    run.env = {{"DUOVIEWDISPLAY", "headless"},
               {"DUOVIEWKEYS", dir + "/keys"},
               {"DUOVIEWSNAPSHOTS", dir + "/shots"},
               {"DUOVIEWRECORD", dir + "/turn.gif"}};
    run.expected = {"square.fig", "keys", "shots", "turn.gif"};
    run.watched = {dir + "/shots"};
  }
  return run;
}

pid_t start(const Run& run, const std::string& dir) {
  int input[2];
  if (::pipe(input) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(input[0], 0);
    ::close(input[0]);
    ::close(input[1]);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 1);
    ::dup2(devNull, 2);
    // Signals as a shell would leave them, and no core files to count.
    for (const int signalNumber : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGQUIT}) ::signal(signalNumber, SIG_DFL);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    for (const auto& [name, value] : run.env) ::setenv(name.c_str(), value.c_str(), 1);
    ::unsetenv("DUOVIEWCOLORS");
    ::unsetenv("DUOVIEWADAPTER");
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    for (const std::string& arg : run.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(input[0]);
  // A killed reader must not kill us.
  ::signal(SIGPIPE, SIG_IGN);
  if (!run.input.empty()) static_cast<void>(::write(input[1], run.input.data(), run.input.size()));
  ::close(input[1]);
  return child;
}

// What is there that should not be, removed so the next run starts clean.
// (An orphaned process may still be changing it: nothing here throws.)
int leftovers(const Run& run, const std::string& dir) {
  int found = 0;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) {
    const std::string name = entry.path().filename().string();
    if (run.expected.count(name)) continue;
    std::fprintf(stderr, "left behind: %s\n", entry.path().c_str());
    fs::remove_all(entry.path(), ignored);
    ++found;
  }
  for (const std::string& watched : run.watched) {
    for (const auto& entry : fs::directory_iterator(watched, ignored)) {
      const std::string name = entry.path().filename().string();
      // The snapshots themselves are the viewer's output.
      if (name.starts_with("screen-") && name.ends_with(".png")) continue;
      std::fprintf(stderr, "left behind: %s\n", entry.path().c_str());
      fs::remove_all(entry.path(), ignored);
      ++found;
    }
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: random_kills loopgen|figconv|duokeys|thumbnailer|viewer BIN_DIR SEED COUNT\n", stderr);
    return 2;
  }
  const std::string writer = argv[1];
  const std::string bin = fs::absolute(argv[2]).string();
  std::mt19937 random(static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
  const long count = std::strtol(argv[4], nullptr, 10);
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/random-kills.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return 2;
  const std::string dir = pattern;
  const Run run = prepare(writer, bin, dir);
  if (run.args.empty()) {
    std::fprintf(stderr, "random_kills: unknown writer %s\n", argv[1]);
    return 2;
  }

  // One whole run first: how long the program takes, and that it works.
  const auto began = std::chrono::steady_clock::now();
  const pid_t first = start(run, dir);
  int status = 0;
  ::waitpid(first, &status, 0);
  const auto whole = std::chrono::steady_clock::now() - began;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "random_kills: %s failed on its own (status %d)\n", writer.c_str(), status);
    fs::remove_all(dir);
    return 2;
  }
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(whole).count();

  const int signals[] = {SIGTERM, SIGHUP, SIGINT, SIGPIPE};
  int left = 0;
  int killed = 0;
  for (long i = 0; i < count; ++i) {
    // Half the runs replace the output from before, half make it new.
    if (i % 2 == 1)
      for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename() == "loop.fig" || entry.path().filename() == "rows.fig" ||
            entry.path().filename() == "turn.keys" || entry.path().filename() == "square.png" ||
            entry.path().filename() == "turn.gif")
          fs::remove(entry.path());
    const auto delay = std::chrono::microseconds(std::uniform_int_distribution<long>(0, span * 11 / 10)(random));
    const int signalNumber = signals[std::uniform_int_distribution<int>(0, 3)(random)];
    const pid_t child = start(run, dir);
    std::this_thread::sleep_for(delay);
    ::kill(child, signalNumber);
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 255)) ++killed;
    left += leftovers(run, dir);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  std::printf("%s: %ld runs, %d ended by the signal, %d files left behind\n", writer.c_str(), count, killed, left);
  return left == 0 ? 0 : 1;
}
