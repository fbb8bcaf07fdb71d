// The text-mode reader: carriage returns dropped, Ctrl-Z the end, the end
// kept, interrupted reads retried, a failed read told apart from the end,
// and a wait that gives a read up without losing input.
#include "platform/base/text_mode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

namespace platform {
namespace {

constexpr int endOfInput = TextModeReader::endOfInput;

std::string readAll(TextModeReader& input) {
  std::string bytes;
  for (int byte = input.get(); byte >= 0; byte = input.get()) bytes += static_cast<char>(byte);
  return bytes;
}

TEST(TextModeBytes, DropsCarriageReturnsAndEndsAtCtrlZ) {
  const struct {
    std::string bytes;
    std::string delivered;
  } cases[] = {
      {"", ""},
      {"a\rb\r\nc", "ab\nc"},
      {"\r\r\r", ""},
      {"12\x1a"
       "34",
       "12"},
      {"\x1a", ""},
      {"\r\x1a\r5", ""},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"\xff\x80\x1b", "\xff\x80\x1b"},
  };
  for (const auto& c : cases) {
    TextModeReader input(c.bytes);
    EXPECT_EQ(readAll(input), c.delivered);
    EXPECT_EQ(input.peek(), endOfInput);
    EXPECT_EQ(input.get(), endOfInput) << "the end stays the end";
    EXPECT_EQ(input.readError(), 0);
  }
}

TEST(TextModeBytes, PeekDoesNotConsume) {
  TextModeReader input("\rxy");
  EXPECT_EQ(input.peek(), 'x');
  EXPECT_EQ(input.peek(), 'x');
  EXPECT_EQ(input.get(), 'x');
  EXPECT_EQ(input.get(), 'y');
}

// A file read in chunks: the text-mode rules must hold across the chunk
// borders, including a stretch of carriage returns longer than a chunk.
// The chunk sizes are those of the console's lines and of the figure file.
TEST(TextModeFile, AppliesTheRulesAcrossChunks) {
  std::string bytes;
  std::string expected;
  bytes.append(200'000, '\r');
  for (int i = 0; i < 50'000; ++i) {
    const std::string line = std::to_string(i) + " ";
    bytes += line + "\r\n";
    expected += line + "\n";
  }
  bytes +=
      "end\x1a"
      "after the end";
  expected += "end";

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  ASSERT_EQ(std::fflush(file), 0);
  for (const std::size_t chunkSize : {std::size_t{4096}, std::size_t{64 * 1024}}) {
    ASSERT_EQ(::lseek(fileno(file), 0, SEEK_SET), 0);
    TextModeReader input(fileno(file), chunkSize);
    EXPECT_EQ(readAll(input), expected) << chunkSize;
    EXPECT_EQ(input.peek(), endOfInput) << chunkSize;
    EXPECT_EQ(input.readError(), 0) << chunkSize;
  }
  std::fclose(file);
}

// Random bytes, dense or sparse in carriage returns and line ends (runs
// of them, at every place of a block), sometimes a Ctrl-Z: delivered as
// the plain rule says, read whole or from a file in chunks of many sizes,
// and the place of every byte counted as the delivered bytes say.
TEST(TextModeFile, RandomBytesFollowThePlainRule) {
  std::mt19937 random(1723);
  const auto integer = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  for (int scenario = 0; scenario < 300; ++scenario) {
    const int returns = integer(0, 100);  // per cent of the bytes
    const int lineEnds = integer(0, 3) == 0 ? 100 - returns : integer(0, 30);
    std::string bytes;
    for (int n = integer(0, 6000); n > 0; --n) {
      const int roll = integer(0, 99);
      if (roll < returns)
        bytes += '\r';
      else if (roll < returns + lineEnds)
        bytes += '\n';
      else
        bytes += static_cast<char>(integer(0, 255) == 0x1a ? 'z' : integer(0, 255));
    }
    if (scenario == 0) bytes.assign(5000, '\n');  // more than the 255 blocks a counter takes
    if (integer(0, 4) == 0) bytes.insert(static_cast<std::size_t>(integer(0, static_cast<int>(bytes.size()))), 1, '\x1a');
    std::string expected;
    for (const char c : bytes) {
      if (c == '\x1a') break;
      if (c != '\r') expected += c;
    }

    ASSERT_EQ(::ftruncate(fileno(file), 0), 0);
    ASSERT_EQ(::pwrite(fileno(file), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    const std::size_t chunkSizes[] = {1, 15, 16, 33, 4096, 64 * 1024};
    const std::size_t chunkSize = scenario == 0 ? 64 * 1024 : chunkSizes[integer(0, 5)];
    ASSERT_EQ(::lseek(fileno(file), 0, SEEK_SET), 0);
    TextModeReader whole(bytes);
    TextModeReader chunked(fileno(file), chunkSize);
    for (TextModeReader* input : {&whole, &chunked}) {
      std::size_t line = 1;
      std::size_t byte = 1;
      for (std::size_t n = 0; n < expected.size(); ++n) {
        if (n % 97 == 0 || expected[n] == '\n') {
          const TextModeReader::Place place = input->place();
          ASSERT_EQ(place.line, line) << scenario << " at " << n << ", chunks of " << chunkSize;
          ASSERT_EQ(place.byte, byte) << scenario << " at " << n << ", chunks of " << chunkSize;
        }
        ASSERT_EQ(input->get(), static_cast<unsigned char>(expected[n])) << scenario << " at " << n;
        byte = expected[n] == '\n' ? 1 : byte + 1;
        line += expected[n] == '\n' ? 1 : 0;
      }
      EXPECT_EQ(input->get(), endOfInput) << scenario;
      EXPECT_EQ(input->place().line, line) << scenario << ", chunks of " << chunkSize;
      EXPECT_EQ(input->place().byte, byte) << scenario << ", chunks of " << chunkSize;
    }
  }
  std::fclose(file);
}

TEST(TextModeFile, EmptyFileEndsAtOnce) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  TextModeReader input(fileno(file), 4096);
  EXPECT_EQ(input.peek(), endOfInput);
  EXPECT_EQ(input.get(), endOfInput);
  EXPECT_EQ(input.readError(), 0);
  std::fclose(file);
}

// A read that fails ends the input like its end does, but says why.
TEST(TextModeFile, FailedReadEndsTheInputWithItsReason) {
  const struct {
    const char* what;
    int fd;
    int error;
  } cases[] = {
      {"a directory", ::open("/", O_RDONLY | O_DIRECTORY), EISDIR},
      {"no such descriptor", 1000, EBADF},
  };
  for (const auto& c : cases) {
    TextModeReader input(c.fd, 4096);
    EXPECT_EQ(input.get(), endOfInput) << c.what;
    EXPECT_EQ(input.readError(), c.error) << c.what;
    EXPECT_EQ(input.get(), endOfInput) << c.what << ": the end stays the end";
    if (c.fd != 1000) ::close(c.fd);
  }
}

class Pipe {
 public:
  Pipe() {
    if (::pipe(fds_) != 0) ADD_FAILURE() << "pipe";
  }
  ~Pipe() {
    closeWriteEnd();
    ::close(fds_[0]);
  }
  int readEnd() const { return fds_[0]; }
  void write(const std::string& bytes) {
    ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void closeWriteEnd() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

// A wait that gives up leaves everything in place for the next read.
TEST(TextModePipe, AWaitThatGivesUpLosesNothing) {
  Pipe pipe;
  TextModeReader input(pipe.readEnd(), 4096);
  int waits = 0;
  bool allow = false;
  input.setWaitForInput([&](int fd) {
    ++waits;
    EXPECT_EQ(fd, pipe.readEnd());
    return allow;
  });
  EXPECT_EQ(input.get(), TextModeReader::gaveUp);
  EXPECT_EQ(waits, 1);
  pipe.write("a\r\nb");
  EXPECT_EQ(input.peek(), TextModeReader::gaveUp) << "a wait comes before every read";
  allow = true;
  EXPECT_EQ(input.get(), 'a');
  EXPECT_EQ(input.get(), '\n');
  EXPECT_EQ(input.get(), 'b');
  const int waitsWhileBuffered = waits;
  pipe.closeWriteEnd();
  EXPECT_EQ(input.get(), endOfInput);
  EXPECT_EQ(waits, waitsWhileBuffered + 1) << "no wait while bytes were buffered";
  allow = false;
  EXPECT_EQ(input.get(), endOfInput) << "no wait once the input has ended";
}

void ignoreSignal(int) {}

// A signal that interrupts a blocked read must not end the input.
TEST(TextModePipe, AnInterruptedReadIsRetried) {
  struct sigaction action {};
  action.sa_handler = ignoreSignal;  // without SA_RESTART: the read fails with EINTR
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  Pipe pipe;
  const pthread_t reader = pthread_self();
  std::thread writer([&pipe, reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_kill(reader, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pipe.write("ok");
    pipe.closeWriteEnd();
  });
  TextModeReader input(pipe.readEnd(), 4096);
  EXPECT_EQ(readAll(input), "ok");
  EXPECT_EQ(input.readError(), 0);
  writer.join();
  sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
}  // namespace platform
