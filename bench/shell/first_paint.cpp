// Starts a program as a user would and reports, from outside the program, when its first
// top-level window is mapped and when that window first shows a page:
//   first_paint RRGGBB MIN_PIXELS TIMEOUT_MS PROGRAM [ARG...]
// The page carries a block of one colour (RRGGBB) that nothing else on the screen has; the page
// counts as painted once the window holds at least MIN_PIXELS pixels of exactly that colour. The
// X server reports every change of the window's contents (the damage extension), and only then
// are its pixels read, so the moment is found without polling and without slowing the program.
//
// Prints one line of JSON on standard output,
//   {"pid":P,"mapped":MS,"painted":MS,"damages":N,"width":W,"height":H}
// with milliseconds after the program was started (and the window's size), and ends; the program
// keeps running (the caller ends it). Exit status 1 for bad arguments or no display, 2 when the
// time ran out.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct DisplayClose {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ImageDestroy {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Counts the pixels of exactly `colour` (0xRRGGBB) in the window's visible contents, up to
// `enough`.
long count_colour(Display* display, Window window, std::uint32_t colour, long enough) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0 ||
      attributes.map_state != IsViewable) {
    return 0;
  }
  const std::unique_ptr<XImage, ImageDestroy> image(
      XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap));
  if (!image) return 0;
  long found = 0;
  const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                      image->red_mask == 0xff0000UL && image->green_mask == 0xff00UL &&
                      image->blue_mask == 0xffUL;
  for (int y = 0; y < image->height; ++y) {
    const char* row = image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
    for (int x = 0; x < image->width; ++x) {
      // The usual 32-bit layout is read in place; anything else through Xlib, pixel by pixel.
      std::uint32_t pixel = 0;
      if (direct) {
        std::memcpy(&pixel, row + static_cast<std::ptrdiff_t>(x) * 4, sizeof pixel);
      } else {
        pixel = static_cast<std::uint32_t>(XGetPixel(image.get(), x, y));
      }
      if ((pixel & 0xffffffU) == colour && ++found >= enough) return found;
    }
  }
  return found;
}

// An X error (a window that went before it was looked at) is no reason to stop.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    (void)std::fprintf(stderr,
                       "usage: first_paint RRGGBB MIN_PIXELS TIMEOUT_MS PROGRAM [ARG...]\n");
    return 1;
  }
  const auto colour = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 16));
  const long enough = std::strtol(argv[2], nullptr, 10);
  const auto timeout = std::chrono::milliseconds(std::strtol(argv[3], nullptr, 10));

  const std::unique_ptr<Display, DisplayClose> owned(XOpenDisplay(nullptr));
  Display* display = owned.get();
  if (display == nullptr) {
    (void)std::fprintf(stderr, "first_paint: no display\n");
    return 1;
  }
  int damage_event = 0;
  int damage_error = 0;
  if (XDamageQueryExtension(display, &damage_event, &damage_error) == 0) {
    (void)std::fprintf(stderr, "first_paint: the X server has no damage extension\n");
    return 1;
  }
  XSetErrorHandler(ignore_errors);
  const Window root = DefaultRootWindow(display);
  // Windows made on the root from now on are reported; the program's come after this.
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    // The program must not share this helper's connection.
    close(ConnectionNumber(display));
    execvp(argv[4], argv + 4);
    _exit(127);
  }

  std::optional<double> mapped;
  std::vector<Window> watched;
  long damages = 0;
  const int fd = ConnectionNumber(display);
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == CreateNotify && !event.xcreatewindow.override_redirect) {
        // Watched from its creation: its first drawing is reported, whenever it is mapped.
        XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
        watched.push_back(event.xcreatewindow.window);
      } else if (event.type == MapNotify && !mapped) {
        for (const Window w : watched) {
          if (w == event.xmap.window) mapped = ms_since(start);
        }
      } else if (event.type == damage_event + XDamageNotify) {
        const auto& notice = reinterpret_cast<const XDamageNotifyEvent&>(event);
        XDamageSubtract(display, notice.damage, None, None);
        ++damages;
        if (count_colour(display, notice.drawable, colour, enough) >= enough) {
          const double painted = ms_since(start);
          XWindowAttributes attributes{};
          XGetWindowAttributes(display, notice.drawable, &attributes);
          (void)std::printf(
              "{\"pid\":%d,\"mapped\":%.1f,\"painted\":%.1f,\"damages\":%ld,"
              "\"width\":%d,\"height\":%d}\n",
              static_cast<int>(pid), mapped.value_or(-1), painted, damages, attributes.width,
              attributes.height);
          return 0;
        }
      }
    }
    const double left = static_cast<double>(timeout.count()) - ms_since(start);
    int status = 0;
    if (left <= 0 || waitpid(pid, &status, WNOHANG) == pid) {
      (void)std::fprintf(stderr, "first_paint: no painted page after %.0f ms (%ld damages)\n",
                         ms_since(start), damages);
      return 2;
    }
    pollfd wait_for{fd, POLLIN, 0};
    (void)poll(&wait_for, 1, static_cast<int>(left < 50 ? left + 1 : 50));
  }
}
