// Usage: drop_files <window id> FILE...
// Drops the files on the window as a file manager does, by the XDND
// protocol (version 5): it owns the XdndSelection, enters the window with
// the text/uri-list type, moves to its centre, waits for the window to
// accept, drops, hands over the file list when the window asks for it and
// waits for the window to say it is finished. So the tests drive a real drop
// on an X server that has no file manager. Exit 0 once the drop finished;
// 1 with a message when the window refused or did not answer in 10 s.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr long xdndVersion = 5;

// A local path as a file: URI, every byte but the unreserved ones and '/'
// percent-encoded.
std::string fileUri(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '/' || byte == '-' || byte == '_' || byte == '.' || byte == '~';
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += hex[byte >> 4];
      uri += hex[byte & 15];
    }
  }
  return uri;
}

struct Atoms {
  Atom aware, enter, position, status, drop, finished, selection, actionCopy, uriList;
  explicit Atoms(Display* display)
      : aware(XInternAtom(display, "XdndAware", False)),
        enter(XInternAtom(display, "XdndEnter", False)),
        position(XInternAtom(display, "XdndPosition", False)),
        status(XInternAtom(display, "XdndStatus", False)),
        drop(XInternAtom(display, "XdndDrop", False)),
        finished(XInternAtom(display, "XdndFinished", False)),
        selection(XInternAtom(display, "XdndSelection", False)),
        actionCopy(XInternAtom(display, "XdndActionCopy", False)),
        uriList(XInternAtom(display, "text/uri-list", False)) {}
};

void sendMessage(Display* display, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
}

// The next event, or false when none came before the deadline.
bool nextEvent(Display* display, XEvent& event, std::chrono::steady_clock::time_point deadline) {
  while (XPending(display) == 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(ConnectionNumber(display), &readable);
    timeval wait{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
    select(ConnectionNumber(display) + 1, &readable, nullptr, nullptr, &wait);
  }
  XNextEvent(display, &event);
  return true;
}

int fail(const char* why) {
  std::fprintf(stderr, "drop_files: %s\n", why);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: drop_files <window id> FILE...\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return fail("cannot open the display");
  const Window target = std::strtoul(argv[1], nullptr, 0);
  std::string list;
  for (int i = 2; i < argc; ++i) list += fileUri(argv[i]) + "\r\n";
  const Atoms atoms(display);

  // The window must say it takes drops, and which version it speaks.
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* value = nullptr;
  if (XGetWindowProperty(display, target, atoms.aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &value) !=
          Success ||
      count != 1 || value == nullptr)
    return fail("the window is not XdndAware");
  const long version = std::min(xdndVersion, static_cast<long>(*reinterpret_cast<Atom*>(value)));
  XFree(value);

  const Window root = DefaultRootWindow(display);
  const Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, source, PropertyChangeMask);
  XSetSelectionOwner(display, atoms.selection, source, CurrentTime);
  if (XGetSelectionOwner(display, atoms.selection) != source) return fail("cannot own the XdndSelection");

  XWindowAttributes attributes{};
  XGetWindowAttributes(display, target, &attributes);
  int rootX = 0, rootY = 0;
  Window child = None;
  XTranslateCoordinates(display, target, root, attributes.width / 2, attributes.height / 2, &rootX, &rootY, &child);

  sendMessage(display, target, atoms.enter, static_cast<long>(source), version << 24, static_cast<long>(atoms.uriList),
              None, None);
  sendMessage(display, target, atoms.position, static_cast<long>(source), 0, (rootX << 16) | (rootY & 0xFFFF),
              CurrentTime, static_cast<long>(atoms.actionCopy));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool dropped = false;
  XEvent event{};
  while (nextEvent(display, event, deadline)) {
    if (event.type == ClientMessage && event.xclient.message_type == atoms.status && !dropped) {
      if ((event.xclient.data.l[1] & 1) == 0) return fail("the window does not accept the files");
      sendMessage(display, target, atoms.drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
      dropped = true;
    } else if (event.type == SelectionRequest) {
      // The window asks for the list: into the property it names, then told.
      const XSelectionRequestEvent& request = event.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = request.requestor;
      reply.xselection.selection = request.selection;
      reply.xselection.target = request.target;
      reply.xselection.time = request.time;
      reply.xselection.property = None;
      if (request.selection == atoms.selection && request.property != None) {
        XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        reply.xselection.property = request.property;
      }
      XSendEvent(display, request.requestor, False, NoEventMask, &reply);
      XFlush(display);
    } else if (event.type == ClientMessage && event.xclient.message_type == atoms.finished) {
      XDestroyWindow(display, source);
      XCloseDisplay(display);
      return 0;
    }
  }
  return fail(dropped ? "the window did not finish the drop" : "the window did not answer");
}
