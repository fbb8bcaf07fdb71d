#include "figconv/library_reader.h"

#include <assimp/scene.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <array>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <set>
#include <type_traits>

#include "figconv/failure.h"
#include "figconv/graph.h"
#include "platform/base/message_text.h"

namespace figconv {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// The sanitizers' hook for what to do before they end a process; a fuzzer
// sets it to save the input that crashed.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

// ---- The scene as our model ------------------------------------------------

void addMesh(const aiMesh& mesh, const aiMatrix4x4& transform, Model& model) {
  const auto first = static_cast<std::uint32_t>(model.positions.size());
  model.positions.reserve(model.positions.size() + mesh.mNumVertices);
  const bool placed = !transform.IsIdentity();
  for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
    const aiVector3D p = placed ? transform * mesh.mVertices[i] : mesh.mVertices[i];
    model.positions.push_back({p.x, p.y, p.z});
  }
  model.faceIndices.reserve(model.faceIndices.size() + 3 * std::size_t{mesh.mNumFaces});
  model.faceEnds.reserve(model.faceEnds.size() + mesh.mNumFaces);
  for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
    const aiFace& face = mesh.mFaces[f];
    if (face.mNumIndices < 2) continue;
    auto& indices = face.mNumIndices == 2 ? model.lineIndices : model.faceIndices;
    for (unsigned i = 0; i < face.mNumIndices; ++i) {
      if (face.mIndices[i] >= mesh.mNumVertices) throw InputError(0, "a face refers to a vertex that does not exist");
      indices.push_back(first + face.mIndices[i]);
    }
    if (face.mNumIndices == 2)
      model.endLine();
    else
      model.endFace();
  }
}

void addNode(const aiScene& scene, const aiNode& node, const aiMatrix4x4& parent, Model& model, int depth) {
  // A scene graph deeper than this is a cycle or an attack, not a model.
  if (depth > 1000) throw InputError(0, "the scene's node hierarchy is too deep");
  const aiMatrix4x4 transform = parent * node.mTransformation;
  for (unsigned i = 0; i < node.mNumMeshes; ++i) {
    if (node.mMeshes[i] >= scene.mNumMeshes) throw InputError(0, "a node refers to a mesh that does not exist");
    addMesh(*scene.mMeshes[node.mMeshes[i]], transform, model);
  }
  for (unsigned i = 0; i < node.mNumChildren; ++i) addNode(scene, *node.mChildren[i], transform, model, depth + 1);
}

// The same model with its faces welded here (Model::facesWelded), so that
// a triangle soup such as STL crosses the pipe as its shared vertices, not
// as three corners a triangle; positions no face uses are left out. Only
// for faces of finite corners and no lines: on the first line or
// non-finite corner, or with no face at all, it gives up (nullopt), and the
// model is made as read. It walks the scene as addNode does and throws
// the same errors at the same points.
class WeldedScene {
 public:
  explicit WeldedScene(const aiScene& scene) : scene_(scene), welder_(model_.positions, expectedPositions(scene)) {
    model_.facesWelded = true;
    // Once, for the meshes as stored; instances beyond grow the arrays.
    std::size_t corners = 0;
    std::size_t faces = 0;
    for (unsigned i = 0; i < scene.mNumMeshes; ++i) {
      corners += 3 * std::size_t{scene.mMeshes[i]->mNumFaces};
      faces += scene.mMeshes[i]->mNumFaces;
    }
    model_.faceIndices.reserve(corners);
    model_.faceEnds.reserve(faces);
    model_.positions.reserve(expectedPositions(scene));
  }

  std::optional<Model> model() {
    const bool whole = scene_.mRootNode != nullptr ? node(*scene_.mRootNode, aiMatrix4x4(), 0) : rootlessMeshes();
    // Without faces the positions are all there is (a point cloud): as read.
    if (!whole || model_.faceIndices.empty()) return std::nullopt;
    flush();
    return std::move(model_);
  }

 private:
  static std::size_t expectedPositions(const aiScene& scene) {
    // A soup's corners are about six to a position; a shared mesh's
    // vertices are one each, and the welder grows for those.
    std::size_t corners = 0;
    for (unsigned i = 0; i < scene.mNumMeshes; ++i) corners += scene.mMeshes[i]->mNumVertices;
    return corners / 6;
  }

  bool rootlessMeshes() {
    for (unsigned i = 0; i < scene_.mNumMeshes; ++i)
      if (!mesh(*scene_.mMeshes[i], aiMatrix4x4())) return false;
    return true;
  }

  bool node(const aiNode& node, const aiMatrix4x4& parent, int depth) {
    if (depth > 1000) throw InputError(0, "the scene's node hierarchy is too deep");
    const aiMatrix4x4 transform = parent * node.mTransformation;
    for (unsigned i = 0; i < node.mNumMeshes; ++i) {
      if (node.mMeshes[i] >= scene_.mNumMeshes) throw InputError(0, "a node refers to a mesh that does not exist");
      if (!mesh(*scene_.mMeshes[node.mMeshes[i]], transform)) return false;
    }
    for (unsigned i = 0; i < node.mNumChildren; ++i)
      if (!this->node(*node.mChildren[i], transform, depth + 1)) return false;
    return true;
  }

  bool mesh(const aiMesh& mesh, const aiMatrix4x4& transform) {
    const bool placed = !transform.IsIdentity();
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
      const aiFace& face = mesh.mFaces[f];
      if (face.mNumIndices < 2) continue;
      if (face.mNumIndices == 2) return false;
      for (unsigned i = 0; i < face.mNumIndices; ++i) {
        if (face.mIndices[i] >= mesh.mNumVertices) throw InputError(0, "a face refers to a vertex that does not exist");
        const aiVector3D p = placed ? transform * mesh.mVertices[face.mIndices[i]] : mesh.mVertices[face.mIndices[i]];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
        if (corners_ == blockSize) flush();
        block_[3 * corners_] = p.x;
        block_[3 * corners_ + 1] = p.y;
        block_[3 * corners_ + 2] = p.z;
        ++corners_;
        model_.faceIndices.push_back(0);
      }
      model_.endFace();
    }
    return true;
  }

  void flush() {
    welder_.weld(block_.data(), corners_, model_.faceIndices.data() + (model_.faceIndices.size() - corners_));
    corners_ = 0;
  }

  static constexpr std::size_t blockSize = 4096;
  const aiScene& scene_;
  Model model_;
  FloatWelder welder_;
  std::array<float, 3 * blockSize> block_{};
  std::size_t corners_ = 0;  // in block_, the last of faceIndices
};

// The child ends as soon as it has answered: freeing a scan's scene (a
// few million small blocks) would only make the parent wait for the answer.
void leaveScene(Assimp::Importer& importer) { static_cast<void>(importer.GetOrphanedScene()); }

Model modelOfScene(const aiScene* scene, const Assimp::Importer& importer, FaceWelding welding) {
  if (scene == nullptr) throw InputError(0, importer.GetErrorString());
  static_assert(std::is_same_v<ai_real, float>, "the welder takes the library's positions as floats");
  if (welding == FaceWelding::inChild)
    if (std::optional<Model> welded = WeldedScene(*scene).model()) return std::move(*welded);
  Model model;
  if (scene->mRootNode != nullptr)
    addNode(*scene, *scene->mRootNode, aiMatrix4x4(), model, 0);
  else
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) addMesh(*scene->mMeshes[i], aiMatrix4x4(), model);
  return model;
}

// ---- The files the library may open -------------------------------------

// The names refused so far in the child, for a failure's message too.
std::vector<std::string> refusedSoFar;

// A file opened for reading, read with pread so that no position is shared.
class FileStream final : public Assimp::IOStream {
 public:
  FileStream(int fd, std::size_t size) : fd_(fd), size_(size) {}
  ~FileStream() override { ::close(fd_); }
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  size_t Read(void* buffer, size_t size, size_t count) override {
    if (size == 0 || count == 0 || position_ >= size_) return 0;
    const std::size_t wanted = std::min(count, (size_ - position_) / size);
    std::size_t done = 0;
    char* bytes = static_cast<char*>(buffer);
    while (done < wanted * size) {
      const ssize_t n = ::pread(fd_, bytes + done, wanted * size - done, static_cast<off_t>(position_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    position_ += done;
    return done / size;
  }
  size_t Write(const void*, size_t, size_t) override { return 0; }
  aiReturn Seek(size_t offset, aiOrigin origin) override {
    std::size_t target = 0;
    switch (origin) {
      case aiOrigin_SET:
        target = offset;
        break;
      case aiOrigin_CUR:
        target = position_ + offset;
        break;
      case aiOrigin_END:
        if (offset > size_) return aiReturn_FAILURE;
        target = size_ - offset;
        break;
      default:
        return aiReturn_FAILURE;
    }
    if (target > size_) return aiReturn_FAILURE;
    position_ = target;
    return aiReturn_SUCCESS;
  }
  size_t Tell() const override { return position_; }
  size_t FileSize() const override { return size_; }
  void Flush() override {}

 private:
  int fd_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// The input, and regular files at or below the input's directory, however
// the model names them; everything else is missing to the library, and a
// name that exists but is not let through is noted as refused.
class ConfinedFiles final : public Assimp::IOSystem {
 public:
  // `input` empty: no file at all (the model came on standard input).
  explicit ConfinedFiles(const std::string& input) : input_(input) {
    if (input.empty()) return;
    char resolved[PATH_MAX];
    if (::realpath(input.c_str(), resolved) == nullptr) return;
    resolvedInput_ = resolved;
    directory_ = resolvedInput_.substr(0, resolvedInput_.rfind('/') + 1);
  }

  bool Exists(const char* file) const override {
    const int fd = openAllowed(file);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }

  char getOsSeparator() const override { return '/'; }

  Assimp::IOStream* Open(const char* file, const char* mode) override {
    // The library only ever reads here.
    if (mode == nullptr || std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr ||
        std::strchr(mode, '+') != nullptr)
      return nullptr;
    const int fd = openAllowed(file);
    if (fd < 0) return nullptr;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      ::close(fd);
      return nullptr;
    }
    return new FileStream(fd, static_cast<std::size_t>(info.st_size));
  }

  void Close(Assimp::IOStream* file) override { delete file; }

  const std::vector<std::string>& refused() const { return refused_; }

 private:
  // A descriptor of the file when it may be read, or -1.
  int openAllowed(const char* file) const {
    if (file == nullptr || *file == '\0' || directory_.empty()) return refuse(file);
    char resolved[PATH_MAX];
    if (::realpath(file, resolved) == nullptr) return -1;  // missing: nothing to refuse
    const std::string path = resolved;
    if (path != resolvedInput_ && !path.starts_with(directory_)) return refuse(file);
    // The name resolved has no link left to follow; one swapped in since is refused.
    const int fd = ::open(resolved, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return refuse(file);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return refuse(file);
    }
    return fd;
  }

  int refuse(const char* file) const {
    if (file == nullptr) return -1;
    // Assimp's name for a file in memory, names that do not exist and
    // folders the library probes are no refusal; each file counts once,
    // however it was named.
    struct stat info {};
    if (::stat(file, &info) != 0 && ::lstat(file, &info) != 0) return -1;
    if (S_ISDIR(info.st_mode)) return -1;
    char resolved[PATH_MAX];
    const std::string key = ::realpath(file, resolved) != nullptr ? std::string(resolved) : std::string(file);
    if (seen_.insert(key).second) {
      refused_.push_back(file);
      refusedSoFar.push_back(file);
    }
    return -1;
  }

  std::string input_;
  std::string resolvedInput_;
  std::string directory_;  // with its final slash; empty: nothing may be opened
  mutable std::set<std::string> seen_;
  mutable std::vector<std::string> refused_;
};

// ---- The child and what it hands back --------------------------------------

// What the child writes on its pipe: a kind byte, then whether the faces
// are welded (a byte) and the model's five arrays (each a 64-bit count and
// its elements) and the refused names, or a message.
enum class Outcome : std::uint8_t { model = 1, inputError = 2, outOfMemory = 3 };

class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) {}
  void bytes(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::write(fd_, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(3);  // the parent is gone
      p += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  void count(std::uint64_t value) { bytes(&value, sizeof value); }
  template <typename T>
  void array(const std::vector<T>& values) {
    count(values.size());
    bytes(values.data(), values.size() * sizeof(T));
  }
  void text(const std::string& value) {
    count(value.size());
    bytes(value.data(), value.size());
  }

 private:
  int fd_;
};

// The parent's end of the pipe, read as the answer is parsed: the model's
// arrays go straight into their vectors (never the whole answer into one
// buffer first, which cost a copy and twice the memory), each array no
// larger than the child's own memory could hold. CPU time ends the child;
// waiting here is ended at the deadline.
class Reader {
 public:
  Reader(int fd, std::chrono::steady_clock::time_point deadline, std::size_t largestArray)
      : fd_(fd), deadline_(deadline), largestArray_(largestArray), buffer_(1 << 16) {}

  bool count(std::uint64_t& value) { return take(&value, sizeof value); }
  template <typename T>
  bool array(std::vector<T>& values) {
    std::uint64_t n = 0;
    if (!count(n) || n > largestArray_ / sizeof(T)) return false;
    values.clear();
    values.reserve(n);
    // Grown as the bytes come, so that a count the bytes never follow
    // costs nothing.
    constexpr std::size_t step = (std::size_t{1} << 20) / sizeof(T);
    while (values.size() < n) {
      const std::size_t have = values.size();
      values.resize(have + std::min<std::size_t>(step, n - have));
      if (!take(values.data() + have, (values.size() - have) * sizeof(T))) return false;
    }
    return true;
  }
  bool text(std::string& value) {
    std::uint64_t n = 0;
    if (!count(n)) return false;
    value.clear();
    while (value.size() < n) {
      if (begin_ == end_ && !fill()) {
        value.clear();  // nothing of a text cut short
        return false;
      }
      const std::size_t part = std::min<std::uint64_t>(n - value.size(), end_ - begin_);
      value.append(buffer_.data() + begin_, part);
      begin_ += part;
    }
    return true;
  }
  bool take(void* into, std::size_t size) {
    char* to = static_cast<char*>(into);
    while (size > 0) {
      if (begin_ == end_ && size >= buffer_.size()) {
        // Large parts go from the pipe straight to their place.
        const std::size_t n = readSome(to, size);
        if (n == 0) return false;
        to += n;
        size -= n;
        continue;
      }
      if (begin_ == end_ && !fill()) return false;
      const std::size_t part = std::min(size, end_ - begin_);
      std::memcpy(to, buffer_.data() + begin_, part);
      begin_ += part;
      to += part;
      size -= part;
    }
    return true;
  }
  // Whether the answer ends here.
  bool done() { return begin_ == end_ && !fill(); }
  // Everything left, unread, to the end of the answer or the deadline.
  void drain() {
    while (!ended_) {
      begin_ = end_ = 0;
      fill();
    }
  }
  bool timedOut() const { return timedOut_; }
  bool receivedAny() const { return receivedAny_; }

 private:
  bool fill() {
    begin_ = 0;
    end_ = readSome(buffer_.data(), buffer_.size());
    return end_ > 0;
  }

  // Up to `size` bytes; 0 at the end of the answer or the deadline.
  std::size_t readSome(char* into, std::size_t size) {
    while (!ended_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now()).count();
      if (left <= 0) {
        timedOut_ = ended_ = true;
        break;
      }
      pollfd watch{fd_, POLLIN, 0};
      const int ready = ::poll(&watch, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
      if (ready <= 0) continue;
      const ssize_t n = ::read(fd_, into, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ended_ = true;
        break;
      }
      receivedAny_ = true;
      return static_cast<std::size_t>(n);
    }
    return 0;
  }

  int fd_;
  std::chrono::steady_clock::time_point deadline_;
  std::size_t largestArray_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool ended_ = false;
  bool timedOut_ = false;
  bool receivedAny_ = false;
};

using Import = std::function<LibraryModel()>;

volatile sig_atomic_t outOfMemory = 0;

void noteOutOfMemory() {
  outOfMemory = 1;
  throw std::bad_alloc();
}

// On the import thread's own alternate stack, so that a stack overflow still
// ends the child by its signal (and not by a sanitizer's report).
extern "C" void endOfSignal(int signalNumber) {
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);
}

struct ThreadWork {
  const Import* import;
  int fd;
};

void writeRefused(Writer& out, const std::vector<std::string>& names) {
  out.count(names.size());
  for (const std::string& name : names) out.text(name);
}

extern "C" void* importThread(void* argument) {
  const auto* work = static_cast<ThreadWork*>(argument);
  static char alternateStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  // A sanitizer may have given the thread a stack of its own, which it
  // frees itself when the thread ends: it is put back then.
  stack_t previous{};
  ::sigaltstack(&stack, &previous);
  for (const int signalNumber : {SIGSEGV, SIGBUS}) {
    struct sigaction action {};
    action.sa_handler = endOfSignal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
  }
  Writer out(work->fd);
  try {
    const LibraryModel result = (*work->import)();
    const Model& model = result.model;
    const auto kind = Outcome::model;
    out.bytes(&kind, 1);
    const std::uint8_t welded = model.facesWelded ? 1 : 0;
    out.bytes(&welded, 1);
    out.array(model.positions);
    out.array(model.faceIndices);
    out.array(model.faceEnds);
    out.array(model.lineIndices);
    out.array(model.lineEnds);
    writeRefused(out, result.refused);
    // Nothing is left to do: the model's memory goes with the process.
    ::_exit(0);
  } catch (const std::bad_alloc&) {
    const auto kind = Outcome::outOfMemory;
    out.bytes(&kind, 1);
  } catch (const InputError& error) {
    const auto kind = outOfMemory != 0 ? Outcome::outOfMemory : Outcome::inputError;
    out.bytes(&kind, 1);
    out.text(error.what());
    writeRefused(out, refusedSoFar);
  }
  ::sigaltstack(&previous, nullptr);
  return nullptr;
}

[[noreturn]] void runChild(const Import& import, const LibraryLimits& limits, int fd) {
  // Ends with us, whatever ends us; and of its own faults by their signal,
  // whatever handlers the parent had (a fuzzer's, the clean-up's).
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (const int signalNumber : {SIGABRT, SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGXFSZ})
    ::signal(signalNumber, SIG_DFL);
  // The library's crash is this child's end and the parent's message, not
  // a fault a fuzzer in the parent should save an input for.
  if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(nullptr);
  // The library's chatter stays out of our output; under the sanitizers their
  // reports must still be seen.
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull >= 0) {
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(devNull, STDOUT_FILENO);
    if (!sanitized) ::dup2(devNull, STDERR_FILENO);
  }
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  const rlim_t cpu = limits.cpuSeconds;
  const rlimit cpuLimit{cpu, cpu + 1};
  ::setrlimit(RLIMIT_CPU, &cpuLimit);
  const rlim_t memory = static_cast<rlim_t>(limits.memoryMegabytes) << 20;
  // The sanitizers reserve terabytes of address space for themselves.
  if (!sanitized) {
    const rlimit memoryLimit{memory, memory};
    ::setrlimit(RLIMIT_AS, &memoryLimit);
  }
  std::set_new_handler(noteOutOfMemory);
  // Deep files recurse deeply in the library: a large stack, within the limit.
  const std::size_t stackBytes = std::min<std::size_t>(std::size_t{256} << 20, static_cast<std::size_t>(memory / 4));
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, stackBytes);
  ThreadWork work{&import, fd};
  pthread_t thread;
  if (::pthread_create(&thread, &attributes, importThread, &work) != 0) {
    Writer out(fd);
    const auto kind = Outcome::outOfMemory;
    out.bytes(&kind, 1);
    ::_exit(0);
  }
  ::pthread_join(thread, nullptr);
  ::_exit(0);
}

std::string signalName(int signalNumber) {
  switch (signalNumber) {
    case SIGSEGV:
      return "segmentation fault";
    case SIGBUS:
      return "bus error";
    case SIGFPE:
      return "arithmetic fault";
    case SIGILL:
      return "illegal instruction";
    case SIGABRT:
      return "aborted";
    case SIGKILL:
      return "killed";
    default:
      return "signal " + std::to_string(signalNumber);
  }
}

std::string outOfMemoryMessage(const LibraryLimits& limits) {
  return "the import library ran out of memory (limit " + std::to_string(limits.memoryMegabytes) + " MB)";
}

std::string tookTooLongMessage(const LibraryLimits& limits) {
  return "the import library took longer than " + std::to_string(limits.cpuSeconds) + " s";
}

LibraryModel runIsolated(const Import& import, const LibraryLimits& limits) {
  int channel[2];
  if (::pipe2(channel, O_CLOEXEC) != 0)
    throw InputError(0, std::string("cannot start the import library: ") + std::strerror(errno));
  // A scan's model is a hundred megabytes or more: fewer, larger writes.
  ::fcntl(channel[1], F_SETPIPE_SZ, 1 << 20);
  const pid_t child = ::fork();
  if (child < 0) {
    const int reason = errno;
    ::close(channel[0]);
    ::close(channel[1]);
    throw InputError(0, std::string("cannot start the import library: ") + std::strerror(reason));
  }
  if (child == 0) {
    ::close(channel[0]);
    runChild(import, limits, channel[1]);
  }
  ::close(channel[1]);

  // CPU time ends the child; waiting (a blocked read) is ended here, at
  // twice that in real time. The answer is parsed as it comes; what it
  // says is judged once the child has ended, as the child's end comes first.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2 * limits.cpuSeconds + 10);
  Reader in(channel[0], deadline, limits.memoryMegabytes << 20);
  Outcome kind{};
  const bool answered = in.take(&kind, 1);
  LibraryModel result;
  Model& model = result.model;
  std::string message;
  std::vector<std::string> refused;
  bool whole = false;
  bool addsUp = false;
  if (answered && kind == Outcome::inputError) {
    std::uint64_t refusedCount = 0;
    in.text(message);
    for (bool named = in.count(refusedCount); named && refused.size() < refusedCount;) {
      std::string name;
      named = in.text(name);
      refused.push_back(std::move(name));
    }
  } else if (answered && kind == Outcome::model) {
    std::uint8_t welded = 0;
    std::uint64_t refusedCount = 0;
    whole = in.take(&welded, 1) && welded <= 1 && in.array(model.positions) && in.array(model.faceIndices) &&
            in.array(model.faceEnds) && in.array(model.lineIndices) && in.array(model.lineEnds) &&
            in.count(refusedCount);
    model.facesWelded = welded == 1;
    for (std::uint64_t i = 0; whole && i < refusedCount; ++i) {
      std::string name;
      whole = in.text(name);
      result.refused.push_back(std::move(name));
    }
    // What the child built is checked as if it came from the file, while
    // the child's end is still to come.
    const auto consistent = [&](const std::vector<std::uint32_t>& indices, const std::vector<std::uint32_t>& ends) {
      std::uint32_t previous = 0;
      for (const std::uint32_t end : ends) {
        if (end < previous || end > indices.size()) return false;
        previous = end;
      }
      if (previous != indices.size()) return false;
      for (const std::uint32_t index : indices)
        if (index >= model.positions.size()) return false;
      return true;
    };
    addsUp = whole && consistent(model.faceIndices, model.faceEnds) && consistent(model.lineIndices, model.lineEnds) &&
             (!model.facesWelded || facesNumberedAsMet(model));
    whole = whole && in.done();
  }
  in.drain();
  const bool timedOut = in.timedOut();
  ::close(channel[0]);
  if (timedOut) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) throw InputError(0, tookTooLongMessage(limits));
  if (WIFSIGNALED(status)) {
    const int signalNumber = WTERMSIG(status);
    if (signalNumber == SIGXCPU || (signalNumber == SIGKILL && !in.receivedAny()))
      throw InputError(0, tookTooLongMessage(limits));
    throw InputError(0, "the import library failed on this file (" + signalName(signalNumber) + ")");
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !answered)
    throw InputError(0, "the import library failed on this file (it ended without an answer)");
  if (kind == Outcome::outOfMemory) throw InputError(0, outOfMemoryMessage(limits));
  if (kind == Outcome::inputError) {
    // The model may have failed for want of what was refused: say so.
    if (!refused.empty()) message += " (" + refusedFilesText(refused) + ")";
    throw InputError(0, message);
  }
  if (!whole) throw InputError(0, "the import library failed on this file (its answer was cut short)");
  if (!addsUp) throw InputError(0, "the import library failed on this file (its answer does not add up)");
  return result;
}

// ---- Declared sizes ---------------------------------------------------------

std::uint32_t little32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

void checkGlb(std::string_view head, std::size_t fileSize) {
  if (head.size() < 12) return;
  const std::uint32_t version = little32(head, 4);
  const std::uint64_t declared = little32(head, 8);
  if (declared > fileSize)
    throw InputError(0, "the GLB header declares " + std::to_string(declared) + " bytes, the file has " +
                            std::to_string(fileSize));
  if (version == 1) {
    // glTF 1.0's binary form: one content part after a 20-byte header.
    if (head.size() >= 16 && 20 + std::uint64_t{little32(head, 12)} > fileSize)
      throw InputError(0, "the GLB content length " + std::to_string(little32(head, 12)) +
                              " runs past the end of the file");
    return;
  }
  std::uint64_t at = 12;
  while (at + 8 <= head.size() && at + 8 <= fileSize) {
    const std::uint64_t length = little32(head, static_cast<std::size_t>(at));
    if (at + 8 + length > fileSize)
      throw InputError(0, "a GLB chunk of " + std::to_string(length) + " bytes runs past the end of the file");
    at += 8 + ((length + 3) & ~std::uint64_t{3});
  }
}

// The OFF header's counts against the bytes after them: each vertex needs
// at least "0 0 0" and a separator, each face its count and a separator.
void checkOff(std::string_view head, std::size_t fileSize) {
  std::size_t at = 0;
  const auto nextToken = [&]() -> std::string_view {
    for (;;) {
      while (at < head.size() && std::isspace(static_cast<unsigned char>(head[at]))) ++at;
      if (at < head.size() && head[at] == '#') {
        while (at < head.size() && head[at] != '\n') ++at;
        continue;
      }
      break;
    }
    const std::size_t start = at;
    while (at < head.size() && !std::isspace(static_cast<unsigned char>(head[at])) && head[at] != '#') ++at;
    return head.substr(start, at - start);
  };
  std::string_view keyword = nextToken();
  // nOFF puts a dimension first; its vertices are not three numbers.
  if (!keyword.ends_with("OFF") || keyword.starts_with("n") || keyword.find('n') != std::string_view::npos) return;
  std::uint64_t counts[2] = {};
  for (std::uint64_t& count : counts) {
    const std::string_view token = nextToken();
    if (token.empty() || token.size() > 19) return;
    for (const char c : token) {
      if (c < '0' || c > '9') return;
      count = count * 10 + static_cast<std::uint64_t>(c - '0');
    }
  }
  // The rest of the counts' line is no vertex data.
  const std::uint64_t left = fileSize > at ? fileSize - at : 0;
  const std::uint64_t needed = counts[0] * 6 + counts[1] * 2;
  if (needed > left + 1)
    throw InputError(0, "the header declares " + std::to_string(counts[0]) +
                            (counts[0] == 1 ? " vertex and " : " vertices and ") + std::to_string(counts[1]) +
                            (counts[1] == 1 ? " face" : " faces") + ", more than the " + std::to_string(left) +
                            " bytes after it can hold");
}

std::size_t environmentNumber(const char* name, std::size_t fallback, std::size_t smallest, std::size_t largest,
                              const char* unit) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  std::size_t number = 0;
  bool valid = true;
  for (const char* c = value; *c != '\0' && valid; ++c) {
    valid = *c >= '0' && *c <= '9' && number <= largest;
    number = number * 10 + static_cast<std::size_t>(*c - '0');
  }
  if (!valid || number < smallest || number > largest)
    throw Failure(exitUsage, std::string(name) + ": expected a whole number of " + unit + " from " +
                                 std::to_string(smallest) + " to " + std::to_string(largest) + ", not \"" + value +
                                 "\"");
  return number;
}

}  // namespace

LibraryLimits libraryLimitsFromEnvironment() {
  LibraryLimits limits;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages > 0 && pageSize > 0) {
    const std::size_t machine = static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize) >> 20;
    if (machine > 0) limits.memoryMegabytes = std::min(limits.memoryMegabytes, machine);
  }
  limits.memoryMegabytes =
      environmentNumber("FIGCONV_MEMORY_MB", limits.memoryMegabytes, 16, std::size_t{1} << 30, "megabytes");
  limits.cpuSeconds =
      static_cast<unsigned>(environmentNumber("FIGCONV_CPU_SECONDS", limits.cpuSeconds, 1, 86400, "seconds"));
  return limits;
}

LibraryModel readWithLibrary(const std::string& path, const LibraryLimits& limits, FaceWelding welding) {
  return runIsolated(
      [&path, welding] {
        Assimp::Importer importer;
        auto* files = new ConfinedFiles(path);
        importer.SetIOHandler(files);  // the importer owns it from here
        LibraryModel result;
        result.model = modelOfScene(importer.ReadFile(path, 0), importer, welding);
        leaveScene(importer);
        result.refused = files->refused();
        return result;
      },
      limits);
}

LibraryModel readWithLibraryFromMemory(std::string_view bytes, const std::string& extension,
                                       const LibraryLimits& limits) {
  return runIsolated(
      [&] {
        Assimp::Importer importer;
        auto* files = new ConfinedFiles(std::string());
        importer.SetIOHandler(files);
        LibraryModel result;
        result.model = modelOfScene(importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, extension.c_str()),
                                    importer, FaceWelding::inChild);
        leaveScene(importer);
        result.refused = files->refused();
        return result;
      },
      limits);
}

std::string refusedFilesText(const std::vector<std::string>& names) {
  std::string text = std::to_string(names.size()) +
                     (names.size() == 1 ? " referenced file refused: " : " referenced files refused: ");
  for (std::size_t i = 0; i < names.size(); ++i) text += (i > 0 ? ", " : "") + platform::shownValue(names[i]);
  return text;
}

bool libraryReadsExtension(const std::string& extension) {
  Assimp::Importer importer;
  return importer.IsExtensionSupported("." + extension);
}

void checkDeclaredSizes(std::string_view head, std::size_t fileSize, const std::string& extension) {
  if (head.starts_with("glTF")) checkGlb(head, fileSize);
  if (extension == "off") checkOff(head, fileSize);
}

}  // namespace figconv
