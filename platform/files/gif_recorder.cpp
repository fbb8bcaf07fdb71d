#include "platform/files/gif_recorder.h"

#include <gif_lib.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/base/atomic_file.h"
#include "platform/base/message_text.h"

namespace platform {

namespace {

constexpr int colourResolution = 8;  // bits per colour component the palette holds

// giflib copies the colour maps it is given; ours are freed here.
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

// What one frame carries: where on the canvas, in which colours, and
// (encoded behind) its pixels.
struct FramePlan {
  Rectangle changed;
  std::array<Rgb6, 16> palette{};
  bool local = false;               // a colour table of its own
  std::vector<GifByteType> pixels;  // behind: the rectangle's rows, one after another
};

// The frame's graphic control block, descriptor and image (giflib's codes
// as it compresses `changed` of an image `width` wide at `pixels`). 0, or
// giflib's error.
int writeFrame(GifFileType* gif, const FramePlan& plan, int delayHundredths, const GifByteType* pixels, int width) {
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.DelayTime = delayHundredths;
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType controlBytes[4];
  const std::size_t controlSize = EGifGCBToExtension(&control, controlBytes);
  if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(controlSize), controlBytes) == GIF_ERROR)
    return gif->Error;
  ColourMap local;  // giflib takes a copy
  if (plan.local) {
    local = makeColourMap(plan.palette);
    if (!local) return E_GIF_ERR_NOT_ENOUGH_MEM;
  }
  const Rectangle& changed = plan.changed;
  if (EGifPutImageDesc(gif, changed.left, changed.top, changed.width, changed.height, false, local.get()) ==
      GIF_ERROR)
    return gif->Error;
  for (int y = 0; y < changed.height; ++y) {
    // giflib takes rows as writable, but only reads them.
    auto* row = const_cast<GifPixelType*>(pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
    if (EGifPutLine(gif, row, changed.width) == GIF_ERROR) return gif->Error;
  }
  return 0;
}

// The canvas and its global colour table, fixed by the first frame.
struct Canvas {
  int width = 0;
  int height = 0;
  ColourMap colours;
};

// Appends what giflib writes to a vector, but for the bytes to be left
// out (a scratch writer's header and trailer).
struct Collected {
  std::vector<GifByteType>* bytes;
  std::size_t skip;  // bytes still to be left out
};

int collect(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* collected = static_cast<Collected*>(gif->UserData);
  try {
    auto n = static_cast<std::size_t>(count);
    const std::size_t skipped = std::min(collected->skip, n);
    collected->skip -= skipped;
    collected->bytes->insert(collected->bytes->end(), bytes + skipped, bytes + n);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return count;
}

// One frame's bytes, as the file's own giflib writer gives them after the
// frames before it: each image's compression starts afresh, so a scratch
// writer with the same canvas and global colour table writes the same
// bytes after its own header. 0, or giflib's error.
int encodeFrame(const FramePlan& plan, const Canvas& canvas, int delayHundredths, std::vector<GifByteType>& bytes) {
  Collected collected{&bytes, std::numeric_limits<std::size_t>::max()};
  int error = 0;
  GifFileType* gif = EGifOpen(&collected, collect, &error);
  if (gif == nullptr) return error;
  EGifSetGifVersion(gif, true);
  if (EGifPutScreenDesc(gif, canvas.width, canvas.height, colourResolution, 0, canvas.colours.get()) == GIF_ERROR)
    error = gif->Error;
  collected.skip = 0;
  if (error == 0) error = writeFrame(gif, plan, delayHundredths, plan.pixels.data(), plan.changed.width);
  collected.skip = std::numeric_limits<std::size_t>::max();  // not the trailer
  EGifCloseFile(gif, nullptr);
  return error;
}

// Turns the waits' screens into a GIF's bytes, handed to a sink as giflib
// makes them: each frame written at once, or planned, to be encoded by
// encodeFrame() on any thread. Used by one thread at a time.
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
  // Fixed once the first frame is in.
  const Canvas& canvas() const { return canvas_; }

  // The frames of one wait, written; nothing once anything failed.
  void add(const PlanarScreen& screen, const std::array<Rgb6, 16>& colours) {
    addFrames(screen, colours, [this](const LayoutImage& frame) {
      FramePlan plan;
      planFrame(frame, plan);
      const int error = writeFrame(gif_, plan, settings_.delayHundredths,
                                   frame.pixels.data() + rowStart(frame, plan.changed), frame.width);
      return error == 0 || fail(error);
    });
  }

  // The same planned: `plans` holds `count` frames afterwards (the file's
  // header, with the first, goes to the sink now). Memory that runs out
  // is a failure like giflib's: on an encoding thread nothing may throw.
  void plan(const PlanarScreen& screen, const std::array<Rgb6, 16>& colours, std::vector<FramePlan>& plans,
            std::size_t& count) {
    count = 0;
    try {
      planFrames(screen, colours, plans, count);
    } catch (const std::bad_alloc&) {
      count = 0;
      fail(E_GIF_ERR_NOT_ENOUGH_MEM);
    }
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
  void planFrames(const PlanarScreen& screen, const std::array<Rgb6, 16>& colours, std::vector<FramePlan>& plans,
                  std::size_t& count) {
    addFrames(screen, colours, [&](const LayoutImage& frame) {
      if (plans.size() <= count) plans.emplace_back();
      FramePlan& plan = plans[count++];
      planFrame(frame, plan);
      const Rectangle& changed = plan.changed;
      plan.pixels.resize(static_cast<std::size_t>(changed.width) * static_cast<std::size_t>(changed.height));
      for (int y = 0; y < changed.height; ++y)
        std::memcpy(plan.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(changed.width),
                    frame.pixels.data() + rowStart(frame, changed) +
                        static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width),
                    static_cast<std::size_t>(changed.width));
      return true;
    });
  }

  static std::size_t rowStart(const LayoutImage& frame, const Rectangle& changed) {
    return static_cast<std::size_t>(changed.top) * static_cast<std::size_t>(frame.width) +
           static_cast<std::size_t>(changed.left);
  }

  // One wait's frames to `put` (false when it failed).
  template <typename Put>
  void addFrames(const PlanarScreen& screen, const std::array<Rgb6, 16>& colours, Put put) {
    if (error_ != 0) return;
    const auto pixels = screen.pixels();
    if (settings_.skipSame && anyFrame_ && colours == lastColours_ &&
        std::equal(pixels.begin(), pixels.end(), lastScreen_.begin(), lastScreen_.end()))
      return;
    const bool wiggle = settings_.layout == StereoLayout::wiggle;
    composeLayout(settings_.layout, screen, colours, settings_.colours, Eye::left, image_);
    if (!anyFrame_) {
      if (!open(image_.width, image_.height, colours)) return;
    } else if (image_.width != canvas_.width || image_.height != canvas_.height) {
      return;
    }
    if (!put(image_)) return;
    if (wiggle) {
      composeLayout(settings_.layout, screen, colours, settings_.colours, Eye::right, image_);
      if (!put(image_)) return;
    }
    anyFrame_ = true;
    lastScreen_.assign(pixels.begin(), pixels.end());
    lastColours_ = colours;
  }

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
    canvas_.width = width;
    canvas_.height = height;
    canvas_.colours = makeColourMap(colours);
    if (!canvas_.colours) return fail(E_GIF_ERR_NOT_ENOUGH_MEM);
    if (EGifPutScreenDesc(gif_, width, height, colourResolution, 0, canvas_.colours.get()) == GIF_ERROR)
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

  // Where the frame goes and in which colours, and what the canvas shows
  // after it.
  void planFrame(const LayoutImage& frame, FramePlan& plan) {
    plan.palette = frame.palette;
    plan.local = frame.palette != firstColours_;
    // Each frame is left in place for the next, so a frame in the same
    // colours as the canvas needs only the rectangle where they differ.
    plan.changed = {0, 0, frame.width, frame.height};
    if (shown_.size() == frame.pixels.size() && frame.palette == shownColours_)
      plan.changed = changedRectangle(frame.pixels, shown_, frame.width, frame.height);
    shown_.assign(frame.pixels.begin(), frame.pixels.end());
    shownColours_ = frame.palette;
  }

  RecordingSettings settings_;
  Sink sink_;
  GifFileType* gif_ = nullptr;           // from the first frame on
  std::array<Rgb6, 16> firstColours_{};  // the global colour table
  Canvas canvas_;
  LayoutImage image_;
  // What the last frame left on the canvas, in the colours of its table.
  std::vector<std::uint8_t> shown_;
  std::array<Rgb6, 16> shownColours_{};
  std::vector<std::uint8_t> lastScreen_;
  std::array<Rgb6, 16> lastColours_{};
  bool anyFrame_ = false;
  int error_ = 0;
};

// The stack of an encoding thread: it plans and compresses frames in
// buffers of the heap, so far less than a main thread's 8 MB of address
// space (which three threads would add to a process held to little).
constexpr std::size_t encodingStackBytes = 512 * 1024;

void* runBody(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return nullptr;
}

// A thread that takes none of the signals sent to the process, so that one
// ending the run is handled on the caller's thread as before (the encoding
// thread writes no file, so none of its own calls raises one). Faults stay
// with the thread that makes them. False when no thread could be made;
// `body` must outlive the thread.
bool startThreadWithoutSignals(std::function<void()>* body, pthread_t& thread) {
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  const bool sized = ::pthread_attr_setstacksize(&attributes, encodingStackBytes) == 0;
  sigset_t blocked;
  sigfillset(&blocked);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&blocked, fault);
  sigset_t previous;
  ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  const bool started = sized && ::pthread_create(&thread, &attributes, runBody, body) == 0;
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::pthread_attr_destroy(&attributes);
  return started;
}

// How many threads encode behind the caller: one for each processor this
// process may run on, up to three (the caller's own work is light).
std::size_t encodingThreads() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int processors = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  return static_cast<std::size_t>(std::clamp(processors, 1, 3));
}

}  // namespace

struct GifRecorder::State {
  RecordingSettings settings;
  std::unique_ptr<AtomicFile> file;
  std::string failure;  // the first failure, reported by every later call
  bool behind = false;  // encoded on threads of their own (set before they start)
  // Behind: where the file's own writer puts its bytes (its header and
  // trailer), or null.
  std::vector<GifByteType>* headerBytes = nullptr;
  std::vector<GifByteType> trailer;
  FrameEncoder encoder;

  // Behind: screens given by the caller, in a ring from `firstQueued`. An
  // encoding thread takes the next one, plans its frames in turn (the
  // planning's order is the screens', under `planning`), then encodes
  // them, alongside the other threads; encoded screens reach the outbox in
  // order, whose bytes the caller writes out.
  struct Screen {
    PlanarScreen screen;
    std::array<Rgb6, 16> colours{};
    std::vector<FramePlan> plans;
    std::size_t planCount = 0;
    std::vector<GifByteType> bytes;  // its frames' (after the file's header, for the first)
    int error = 0;                   // giflib's, while encoding it
    bool encoded = false;
  };
  std::function<void()> encodingBody = [this] { encodeBehind(); };
  std::vector<pthread_t> encoding;  // not empty while encoding behind
  std::mutex planning;
  mutable std::mutex mutex;
  std::condition_variable screenGiven;   // to the encoding threads
  std::condition_variable frameEncoded;  // to the caller
  std::array<Screen, maxScreensBehind> screens;
  std::size_t firstQueued = 0;  // guarded by `mutex` from here on
  std::size_t queued = 0;       // given and not yet in the outbox
  std::size_t taken = 0;        // of those, from the first, taken by an encoding thread
  std::vector<GifByteType> outbox;
  std::size_t screensInOutbox = 0;
  int encodingError = 0;  // giflib's first, as the outbox has it
  bool stopping = false;
  bool dropping = false;             // after a failure: screens are passed over
  std::vector<GifByteType> writing;  // the caller's, swapped with the outbox

  State(const RecordingSettings& chosen, std::unique_ptr<AtomicFile> opened)
      : settings(chosen),
        file(std::move(opened)),
        encoder(chosen, [this](const GifByteType* bytes, std::size_t count) { return take(bytes, count); }) {}

  ~State() {
    stopEncoding();
    headerBytes = &trailer;  // what the encoder's end writes goes nowhere
  }

  bool encodesBehind() const { return !encoding.empty(); }

  void startEncoding() {
    behind = true;
    const std::size_t threads = encodingThreads();
    // Fewer threads, or none: then each frame is encoded within record().
    encoding.reserve(threads);
    for (std::size_t k = 0; k < threads; ++k) {
      pthread_t thread;
      if (!startThreadWithoutSignals(&encodingBody, thread)) break;
      encoding.push_back(thread);
    }
    if (encoding.empty()) behind = false;
  }

  void stopEncoding() {
    if (encoding.empty()) return;
    {
      const std::lock_guard lock(mutex);
      stopping = true;
    }
    screenGiven.notify_all();
    for (const pthread_t thread : encoding) ::pthread_join(thread, nullptr);
    encoding.clear();
  }

  // Where the file's writer puts its bytes: straight into the file, or
  // held for the caller.
  bool take(const GifByteType* bytes, std::size_t count) {
    if (!behind) return file->write(bytes, count);
    if (headerBytes == nullptr) return false;
    try {
      headerBytes->insert(headerBytes->end(), bytes, bytes + count);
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

  // An encoding thread: the next screen given, until stopped (a screen
  // still queued then is dropped).
  void encodeBehind() {
    for (;;) {
      std::unique_lock planned(planning);
      std::unique_lock lock(mutex);
      screenGiven.wait(lock, [this] { return stopping || taken < queued; });
      if (stopping) return;
      Screen& next = screens[(firstQueued + taken) % screens.size()];
      ++taken;
      const bool passOver = dropping;
      lock.unlock();
      next.bytes.clear();
      next.planCount = 0;
      next.error = 0;
      if (!passOver) {
        headerBytes = &next.bytes;
        encoder.plan(next.screen, next.colours, next.plans, next.planCount);
        headerBytes = nullptr;
        next.error = encoder.error();
      }
      // The canvas is fixed from the first frame's plan on.
      const Canvas& canvas = encoder.canvas();
      planned.unlock();
      for (std::size_t k = 0; k < next.planCount && next.error == 0; ++k)
        next.error = encodeFrame(next.plans[k], canvas, settings.delayHundredths, next.bytes);
      lock.lock();
      next.encoded = true;
      while (taken > 0 && screens[firstQueued].encoded) {
        Screen& done = screens[firstQueued];
        done.encoded = false;
        if (encodingError == 0) {
          try {
            outbox.insert(outbox.end(), done.bytes.begin(), done.bytes.end());
            encodingError = done.error;
          } catch (const std::bad_alloc&) {
            encodingError = E_GIF_ERR_NOT_ENOUGH_MEM;
          }
          if (encodingError != 0) dropping = true;
        }
        ++screensInOutbox;
        firstQueued = (firstQueued + 1) % screens.size();
        --queued;
        --taken;
      }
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
    if (!encodesBehind()) {
      if (failure.empty()) encoder.add(screen, colours);
      noteEncoderError();
      if (failure.empty() && encoder.anyFrame() && !file->flush())
        failure = shownValue(settings.path) + ": " + std::strerror(file->failure());
      return reported(error);
    }
    // Room for one more screen, the caller waiting for the encoders when
    // there is none.
    if (!catchUp([this] { return queued + screensInOutbox < screens.size(); })) return reported(error);
    std::size_t slot = 0;
    {
      const std::lock_guard lock(mutex);
      slot = (firstQueued + queued) % screens.size();
    }
    // The encoding threads read only queued screens.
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
    if (encodesBehind()) catchUp([this] { return queued == 0 && screensInOutbox == 0; });
    return reported(error);
  }

  std::size_t screensBehind() const {
    if (!encodesBehind()) return 0;
    const std::lock_guard lock(mutex);
    return queued + screensInOutbox;
  }

  bool finish(std::string& error) {
    if (encodesBehind()) {
      // Every screen given is encoded (or passed over after a failure),
      // then the threads end and the bytes are written.
      {
        std::unique_lock lock(mutex);
        frameEncoded.wait(lock, [this] { return queued == 0; });
      }
      stopEncoding();
      writeEncoded();
    }
    // A failure is reported even before any frame was in (behind, the
    // first screen's record() could not know of it).
    noteEncoderError();
    if (!encoder.anyFrame() && failure.empty()) {
      file->abandon();
      return true;
    }
    headerBytes = &trailer;
    encoder.close();
    if (failure.empty() && !trailer.empty() && !file->write(trailer.data(), trailer.size()))
      failure = shownValue(settings.path) + ": " + std::strerror(file->failure());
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
  // A FIFO or device gets each frame at its wait, as a reader of it expects.
  const bool direct = file->direct();
  auto state = std::make_unique<State>(settings, std::move(file));
  if (settings.encodeBehind && !direct) state->startEncoding();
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
