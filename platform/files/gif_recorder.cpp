#include "platform/files/gif_recorder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

}  // namespace

struct GifRecorder::State {
  RecordingSettings settings;
  std::unique_ptr<AtomicFile> file;
  GifFileType* gif = nullptr;           // from the first frame on
  std::array<Rgb6, 16> firstColours{};  // the global colour table
  ColourMap globalMap;
  std::vector<ColourMap> localMaps;  // frames whose colours differ from the first
  LayoutImage image;
  // What the last frame left on the canvas, in the colours of its table.
  std::vector<std::uint8_t> shown;
  std::array<Rgb6, 16> shownColours{};
  std::vector<std::uint8_t> lastScreen;
  std::array<Rgb6, 16> lastColours{};
  bool anyFrame = false;
  std::string failure;  // the first encoding failure, reported by finish()

  State(const RecordingSettings& chosen, std::unique_ptr<AtomicFile> opened)
      : settings(chosen), file(std::move(opened)) {}

  ~State() {
    if (gif != nullptr) EGifCloseFile(gif, nullptr);
  }

  static int writeBytes(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* state = static_cast<State*>(gif->UserData);
    return state->file->write(bytes, static_cast<std::size_t>(count)) ? count : 0;
  }

  bool fail(int gifError) {
    if (failure.empty())
      failure = gifError == E_GIF_ERR_WRITE_FAILED && file->failure() != 0
                    ? shownValue(settings.path) + ": " + std::strerror(file->failure())
                    : shownValue(settings.path) + ": " + GifErrorString(gifError);
    return false;
  }

  // The file's header: canvas, colours of the first frame, loop forever.
  bool open(int width, int height, const std::array<Rgb6, 16>& colours) {
    int error = 0;
    gif = EGifOpen(this, writeBytes, &error);
    if (gif == nullptr) return fail(error);
    EGifSetGifVersion(gif, true);
    firstColours = colours;
    globalMap = makeColourMap(colours);
    if (!globalMap) return fail(E_GIF_ERR_NOT_ENOUGH_MEM);
    if (EGifPutScreenDesc(gif, width, height, colourResolution, 0, globalMap.get()) == GIF_ERROR)
      return fail(gif->Error);
    static const char application[] = "NETSCAPE2.0";
    static const GifByteType loopForever[] = {1, 0, 0};  // sub-block 1: repeat count 0
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, static_cast<int>(sizeof application - 1), application) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, static_cast<int>(sizeof loopForever), loopForever) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif) == GIF_ERROR)
      return fail(gif->Error);
    return true;
  }

  bool putFrame(const LayoutImage& frame) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = settings.delayHundredths;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType controlBytes[4];
    const std::size_t controlSize = EGifGCBToExtension(&control, controlBytes);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(controlSize), controlBytes) == GIF_ERROR)
      return fail(gif->Error);
    ColorMapObject* local = nullptr;
    if (frame.palette != firstColours) {
      localMaps.push_back(makeColourMap(frame.palette));
      local = localMaps.back().get();
      if (local == nullptr) return fail(E_GIF_ERR_NOT_ENOUGH_MEM);
    }
    // Each frame is left in place for the next, so a frame in the same
    // colours as the canvas needs only the rectangle where they differ.
    Rectangle changed{0, 0, frame.width, frame.height};
    if (shown.size() == frame.pixels.size() && frame.palette == shownColours)
      changed = changedRectangle(frame.pixels, shown, frame.width, frame.height);
    if (EGifPutImageDesc(gif, changed.left, changed.top, changed.width, changed.height, false, local) == GIF_ERROR)
      return fail(gif->Error);
    for (int y = changed.top; y < changed.top + changed.height; ++y) {
      // giflib takes rows as writable, but only reads them.
      auto* row = const_cast<GifPixelType*>(frame.pixels.data() +
                                            static_cast<std::size_t>(y) * static_cast<std::size_t>(frame.width) +
                                            static_cast<std::size_t>(changed.left));
      if (EGifPutLine(gif, row, changed.width) == GIF_ERROR) return fail(gif->Error);
    }
    shown.assign(frame.pixels.begin(), frame.pixels.end());
    shownColours = frame.palette;
    return true;
  }

  bool record(const PlanarScreen& screen, const std::array<Rgb6, 16>& colours, std::string& error) {
    recordFrames(screen, colours);
    // A full disk shows now, not only at the end.
    if (failure.empty() && anyFrame && !file->flush())
      failure = shownValue(settings.path) + ": " + std::strerror(file->failure());
    if (failure.empty()) return true;
    error = "DUOVIEWRECORD: cannot write " + failure;
    return false;
  }

  void recordFrames(const PlanarScreen& screen, const std::array<Rgb6, 16>& colours) {
    if (!failure.empty()) return;
    const auto pixels = screen.pixels();
    if (settings.skipSame && anyFrame && colours == lastColours &&
        std::equal(pixels.begin(), pixels.end(), lastScreen.begin(), lastScreen.end()))
      return;
    const bool wiggle = settings.layout == StereoLayout::wiggle;
    composeLayout(settings.layout, screen, colours, settings.colours, Eye::left, image);
    if (!anyFrame) {
      if (!open(image.width, image.height, colours)) return;
    } else if (image.width != gif->SWidth || image.height != gif->SHeight) {
      return;
    }
    if (!putFrame(image)) return;
    if (wiggle) {
      composeLayout(settings.layout, screen, colours, settings.colours, Eye::right, image);
      if (!putFrame(image)) return;
    }
    anyFrame = true;
    lastScreen.assign(pixels.begin(), pixels.end());
    lastColours = colours;
  }

  bool finish(std::string& error) {
    if (!anyFrame) {
      file->abandon();
      return true;
    }
    int closeError = 0;
    const int closed = EGifCloseFile(gif, &closeError);
    gif = nullptr;
    if (closed == GIF_ERROR) fail(closeError);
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
  return std::unique_ptr<GifRecorder>(new GifRecorder(std::make_unique<State>(settings, std::move(file))));
}

GifRecorder::GifRecorder(std::unique_ptr<State> state) : state_(std::move(state)) {}

GifRecorder::~GifRecorder() = default;

bool GifRecorder::record(const PlanarScreen& screen, const std::array<Rgb6, 16>& colours, std::string& error) {
  return state_->record(screen, colours, error);
}

bool GifRecorder::finish(std::string& error) { return state_->finish(error); }

}  // namespace platform
