#include "platform/files/gif_recorder.h"

#include <gif_lib.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/atomic_file.h"
#include "platform/base/message_text.h"

namespace platform {

namespace {

constexpr int colourResolution = 8;  // bits per colour component the palette holds

// giflib keeps and frees colour maps it is given by copy; ours are owned
// here and freed with the recorder.
struct ColourMapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, ColourMapDeleter>;

// The smallest rectangle holding every pixel in which two images of one
// size differ; a 1 x 1 one in the corner when none does (a frame must have
// a pixel).
struct Rectangle {
  int left = 0;
  int top = 0;
  int width = 1;
  int height = 1;
};

Rectangle changedRectangle(const std::vector<std::uint8_t>& now, const std::vector<std::uint8_t>& before, int width,
                           int height) {
  const auto w = static_cast<std::size_t>(width);
  const auto row = [&](const std::vector<std::uint8_t>& image, int y) { return image.data() + static_cast<std::size_t>(y) * w; };
  const auto same = [&](int y) { return std::memcmp(row(now, y), row(before, y), w) == 0; };
  int top = 0;
  while (top < height && same(top)) ++top;
  if (top == height) return {};
  int bottom = height - 1;
  while (same(bottom)) --bottom;
  // Each row narrows the columns still to look at from either side.
  std::size_t left = w;
  std::size_t right = 0;  // one past the last differing column
  for (int y = top; y <= bottom; ++y) {
    const std::uint8_t* a = row(now, y);
    const std::uint8_t* b = row(before, y);
    std::size_t x = 0;
    while (x < left && a[x] == b[x]) ++x;
    if (x == w) continue;  // the row is the same
    left = std::min(left, x);
    std::size_t end = w;
    while (end > right && a[end - 1] == b[end - 1]) --end;
    right = std::max(right, end);
  }
  return {static_cast<int>(left), top, static_cast<int>(right - left), bottom - top + 1};
}

ColourMap makeColourMap(const std::array<Rgb6, 16>& colours) {
  std::array<GifColorType, 16> entries{};
  for (std::size_t i = 0; i < entries.size(); ++i)
    entries[i] = {widenComponent(colours[i].red), widenComponent(colours[i].green), widenComponent(colours[i].blue)};
  return ColourMap(GifMakeMapObject(static_cast<int>(entries.size()), entries.data()));
}

// Turns the waits' screens into a GIF's bytes, handed to a sink as giflib
// makes them. Used by one thread at a time.
class FrameEncoder {
 public:
  // Takes the next bytes of the file; false when they cannot be taken.
  using Sink = std::function<bool(const GifByteType* bytes, std::size_t count)>;

  FrameEncoder(const RecordingSettings& settings, Sink sink) : settings_(settings), sink_(std::move(sink)) {}
  ~FrameEncoder() {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  }
  FrameEncoder(const FrameEncoder&) = delete;
  FrameEncoder& operator=(const FrameEncoder&) = delete;

  // giflib's code for the first failure, 0 while there is none.
  int error() const { return error_; }
  bool anyFrame() const { return anyFrame_; }

  // The frames of one wait; nothing once anything failed.
  void add(const PlanarScreen& screen, const std::array<Rgb6, 16>& colours) {
    if (error_ != 0) return;
    const auto pixels = screen.pixels();
    if (settings_.skipSame && anyFrame_ && colours == lastColours_ &&
        std::equal(pixels.begin(), pixels.end(), lastScreen_.begin(), lastScreen_.end()))
      return;
    const bool wiggle = settings_.layout == StereoLayout::wiggle;
    composeLayout(settings_.layout, screen, colours, settings_.colours, Eye::left, image_);
    if (!anyFrame_) {
      if (!open(image_.width, image_.height, colours)) return;
    } else if (image_.width != gif_->SWidth || image_.height != gif_->SHeight) {
      return;
    }
    if (!putFrame(image_)) return;
    if (wiggle) {
      composeLayout(settings_.layout, screen, colours, settings_.colours, Eye::right, image_);
      if (!putFrame(image_)) return;
    }
    anyFrame_ = true;
    lastScreen_.assign(pixels.begin(), pixels.end());
    lastColours_ = colours;
  }

  // The file's trailer. False, with error(), when it could not be given.
  bool close() {
    if (gif_ == nullptr) return error_ == 0;
    int closeError = 0;
    const int closed = EGifCloseFile(gif_, &closeError);
    gif_ = nullptr;
    if (closed == GIF_ERROR) return fail(closeError);
    return error_ == 0;
  }

 private:
  static int writeBytes(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* encoder = static_cast<FrameEncoder*>(gif->UserData);
    return encoder->sink_(bytes, static_cast<std::size_t>(count)) ? count : 0;
  }

  bool fail(int gifError) {
    if (error_ == 0) error_ = gifError;
    return false;
  }

  // The file's header: canvas, colours of the first frame, loop forever.
  bool open(int width, int height, const std::array<Rgb6, 16>& colours) {
    int error = 0;
    gif_ = EGifOpen(this, writeBytes, &error);
    if (gif_ == nullptr) return fail(error);
    EGifSetGifVersion(gif_, true);
    firstColours_ = colours;
    globalMap_ = makeColourMap(colours);
    if (!globalMap_) return fail(E_GIF_ERR_NOT_ENOUGH_MEM);
    if (EGifPutScreenDesc(gif_, width, height, colourResolution, 0, globalMap_.get()) == GIF_ERROR)
      return fail(gif_->Error);
    static const char application[] = "NETSCAPE2.0";
    static const GifByteType loopForever[] = {1, 0, 0};  // sub-block 1: repeat count 0
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, static_cast<int>(sizeof application - 1), application) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, static_cast<int>(sizeof loopForever), loopForever) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif_) == GIF_ERROR)
      return fail(gif_->Error);
    return true;
  }

  bool putFrame(const LayoutImage& frame) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = settings_.delayHundredths;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType controlBytes[4];
    const std::size_t controlSize = EGifGCBToExtension(&control, controlBytes);
    if (EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(controlSize), controlBytes) == GIF_ERROR)
      return fail(gif_->Error);
    ColorMapObject* local = nullptr;
    if (frame.palette != firstColours_) {
      localMaps_.push_back(makeColourMap(frame.palette));
      local = localMaps_.back().get();
      if (local == nullptr) return fail(E_GIF_ERR_NOT_ENOUGH_MEM);
    }
    // Each frame is left in place for the next, so a frame in the same
    // colours as the canvas needs only the rectangle where they differ.
    Rectangle changed{0, 0, frame.width, frame.height};
    if (shown_.size() == frame.pixels.size() && frame.palette == shownColours_)
      changed = changedRectangle(frame.pixels, shown_, frame.width, frame.height);
    if (EGifPutImageDesc(gif_, changed.left, changed.top, changed.width, changed.height, false, local) == GIF_ERROR)
      return fail(gif_->Error);
    for (int y = changed.top; y < changed.top + changed.height; ++y) {
      // giflib takes rows as writable, but only reads them.
      auto* row = const_cast<GifPixelType*>(frame.pixels.data() +
                                            static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width) +
                                            static_cast<std::size_t>(changed.left));
      if (EGifPutLine(gif_, row, changed.width) == GIF_ERROR) return fail(gif_->Error);
    }
    shown_.assign(frame.pixels.begin(), frame.pixels.end());
    shownColours_ = frame.palette;
    return true;
  }

  RecordingSettings settings_;
  Sink sink_;
  GifFileType* gif_ = nullptr;           // from the first frame on
  std::array<Rgb6, 16> firstColours_{};  // the global colour table
  ColourMap globalMap_;
  std::vector<ColourMap> localMaps_;  // frames whose colours differ from the first
  LayoutImage image_;
  // What the last frame left on the canvas, in the colours of its table.
  std::vector<std::uint8_t> shown_;
  std::array<Rgb6, 16> shownColours_{};
  std::vector<std::uint8_t> lastScreen_;
  std::array<Rgb6, 16> lastColours_{};
  bool anyFrame_ = false;
  int error_ = 0;
};

// A thread that takes none of the signals sent to the process, so that one
// ending the run is handled on the caller's thread as before (the encoding
// thread writes no file, so none of its own calls raises one). Faults stay
// with the thread that makes them.
std::thread threadWithoutSignals(std::function<void()> body) {
  sigset_t blocked;
  sigfillset(&blocked);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&blocked, fault);
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  try {
    std::thread thread(std::move(body));
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
  } catch (...) {
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    throw;
  }
}

}  // namespace

struct GifRecorder::State {
  RecordingSettings settings;
  std::unique_ptr<AtomicFile> file;
  std::string failure;  // the first failure, reported by every later call
  bool behind = false;  // encoded on a thread of its own (set before it starts)
  // Encoded behind: the bytes of the screen being encoded, on the encoding
  // thread (or, once it has ended, on the caller's).
  std::vector<GifByteType> encoded;
  FrameEncoder encoder;

  // Encoded behind: screens waiting for their frames, in a ring, and the
  // bytes of the frames encoded since the caller last wrote them out.
  struct Screen {
    PlanarScreen screen;
    std::array<Rgb6, 16> colours{};
  };
  std::thread encoding;  // joinable while encoding behind
  mutable std::mutex mutex;
  std::condition_variable screenGiven;   // to the encoding thread
  std::condition_variable frameEncoded;  // to the caller
  std::array<Screen, maxScreensBehind> screens;
  std::size_t firstQueued = 0;  // guarded by `mutex` from here on
  std::size_t queued = 0;       // the one being encoded included
  std::vector<GifByteType> outbox;
  std::size_t screensInOutbox = 0;
  int encodingError = 0;  // the encoder's error() as of its last screen
  bool stopping = false;
  bool dropping = false;          // after a failure: screens are passed over
  std::vector<GifByteType> writing;  // the caller's, swapped with the outbox

  State(const RecordingSettings& chosen, std::unique_ptr<AtomicFile> opened)
      : settings(chosen),
        file(std::move(opened)),
        encoder(chosen, [this](const GifByteType* bytes, std::size_t count) { return take(bytes, count); }) {}

  ~State() { stopEncoding(); }

  void startEncoding() {
    behind = true;
    try {
      encoding = threadWithoutSignals([this] { encodeBehind(); });
    } catch (const std::system_error&) {
      behind = false;  // no thread to be had: each frame is encoded within record()
    }
  }

  void stopEncoding() {
    if (!encoding.joinable()) return;
    {
      const std::lock_guard lock(mutex);
      stopping = true;
    }
    screenGiven.notify_one();
    encoding.join();
  }

  // Where giflib's bytes go: straight to the file, or held for the caller.
  bool take(const GifByteType* bytes, std::size_t count) {
    if (!behind) return file->write(bytes, count);
    try {
      encoded.insert(encoded.end(), bytes, bytes + count);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  std::string describe(int gifError) const {
    return gifError == E_GIF_ERR_WRITE_FAILED && file->failure() != 0
               ? shownValue(settings.path) + ": " + std::strerror(file->failure())
               : shownValue(settings.path) + ": " + GifErrorString(gifError);
  }

  void noteEncoderError() {
    if (failure.empty() && encoder.error() != 0) failure = describe(encoder.error());
  }

  bool reported(std::string& error) const {
    if (failure.empty()) return true;
    error = "DUOVIEWRECORD: cannot write " + failure;
    return false;
  }

  // The encoding thread: each screen given, in order, until stopped (a
  // screen still queued then is dropped).
  void encodeBehind() {
    std::unique_lock lock(mutex);
    for (;;) {
      screenGiven.wait(lock, [this] { return stopping || queued > 0; });
      if (stopping) return;
      const Screen& next = screens[firstQueued];
      const bool passOver = dropping;
      lock.unlock();
      encoded.clear();
      if (!passOver) encoder.add(next.screen, next.colours);
      lock.lock();
      try {
        outbox.insert(outbox.end(), encoded.begin(), encoded.end());
        encodingError = encoder.error();
      } catch (const std::bad_alloc&) {
        encodingError = E_GIF_ERR_NOT_ENOUGH_MEM;
      }
      ++screensInOutbox;
      firstQueued = (firstQueued + 1) % screens.size();
      --queued;
      frameEncoded.notify_all();
    }
  }

  // On the caller's thread: writes out the frames encoded by now. False
  // once anything failed.
  bool writeEncoded() {
    int encoderError = 0;
    {
      const std::lock_guard lock(mutex);
      writing.swap(outbox);
      screensInOutbox = 0;
      encoderError = encodingError;
    }
    // A full disk shows now, not only at the end.
    if (failure.empty() && !writing.empty() && (!file->write(writing.data(), writing.size()) || !file->flush()))
      failure = shownValue(settings.path) + ": " + std::strerror(file->failure());
    writing.clear();
    if (failure.empty() && encoderError != 0) failure = describe(encoderError);
    if (failure.empty()) return true;
    const std::lock_guard lock(mutex);
    dropping = true;
    return false;
  }

  // Writes out encoded frames until `done` holds of what is still behind.
  template <typename Done>
  bool catchUp(Done done) {
    std::unique_lock lock(mutex);
    for (;;) {
      lock.unlock();
      if (!writeEncoded()) return false;
      lock.lock();
      if (done()) return true;
      // Something is queued, so something will reach the outbox.
      frameEncoded.wait(lock, [this] { return screensInOutbox > 0; });
    }
  }

  bool record(const PlanarScreen& screen, const std::array<Rgb6, 16>& colours, std::string& error) {
    if (!encoding.joinable()) {
      if (failure.empty()) encoder.add(screen, colours);
      noteEncoderError();
      if (failure.empty() && encoder.anyFrame() && !file->flush())
        failure = shownValue(settings.path) + ": " + std::strerror(file->failure());
      return reported(error);
    }
    // Room for one more screen, the caller waiting for the encoder when
    // there is none.
    if (!catchUp([this] { return queued + screensInOutbox < screens.size(); })) return reported(error);
    std::size_t slot = 0;
    {
      const std::lock_guard lock(mutex);
      slot = (firstQueued + queued) % screens.size();
    }
    // The encoding thread reads only queued screens.
    screens[slot].screen = screen;
    screens[slot].colours = colours;
    {
      const std::lock_guard lock(mutex);
      ++queued;
    }
    screenGiven.notify_one();
    return true;
  }

  bool flush(std::string& error) {
    if (encoding.joinable()) catchUp([this] { return queued == 0 && screensInOutbox == 0; });
    return reported(error);
  }

  std::size_t screensBehind() const {
    if (!encoding.joinable()) return 0;
    const std::lock_guard lock(mutex);
    return queued + screensInOutbox;
  }

  bool finish(std::string& error) {
    if (encoding.joinable()) {
      // Every screen given is encoded (or passed over after a failure),
      // then the thread ends and its bytes are written.
      {
        std::unique_lock lock(mutex);
        frameEncoded.wait(lock, [this] { return queued == 0; });
      }
      stopEncoding();
      writeEncoded();
      encoded.clear();
    }
    if (!encoder.anyFrame()) {
      file->abandon();
      return true;
    }
    encoder.close();
    if (!encoded.empty()) {
      if (failure.empty() && !file->write(encoded.data(), encoded.size()))
        failure = shownValue(settings.path) + ": " + std::strerror(file->failure());
      encoded.clear();
    }
    noteEncoderError();
    if (!failure.empty()) {
      error = "DUOVIEWRECORD: cannot write " + failure;
      file->abandon();
      return false;
    }
    std::string reason;
    if (!file->commit(reason)) {
      error = "DUOVIEWRECORD: cannot write " + reason;
      return false;
    }
    return true;
  }
};

std::unique_ptr<GifRecorder> GifRecorder::start(const RecordingSettings& settings, std::string& error) {
  // A run ended from outside (Ctrl-C in the terminal, a kill, a hang-up, a
  // broken pipe, a file size limit) leaves no unfinished file. A FIFO or a
  // device (/dev/stdout) of that name takes the GIF as it is made.
  removeUnfinishedFilesAtSignals();
  std::string reason;
  auto file = AtomicFile::begin(settings.path, reason);
  if (!file) {
    error = "DUOVIEWRECORD: cannot write " + reason;
    return nullptr;
  }
  auto state = std::make_unique<State>(settings, std::move(file));
  if (settings.encodeBehind) state->startEncoding();
  return std::unique_ptr<GifRecorder>(new GifRecorder(std::move(state)));
}

GifRecorder::GifRecorder(std::unique_ptr<State> state) : state_(std::move(state)) {}

GifRecorder::~GifRecorder() = default;

bool GifRecorder::record(const PlanarScreen& screen, const std::array<Rgb6, 16>& colours, std::string& error) {
  return state_->record(screen, colours, error);
}

bool GifRecorder::flush(std::string& error) { return state_->flush(error); }

std::size_t GifRecorder::screensBehind() const { return state_->screensBehind(); }

bool GifRecorder::finish(std::string& error) { return state_->finish(error); }

}  // namespace platform
