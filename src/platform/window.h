// One window of the application and its web view. Every operation runs on the event-loop thread
// and never reports failure: a step that fails is skipped.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void set_focus() = 0;
  virtual void unminimize() = 0;
  virtual bool is_visible() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_focused() const = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;
  virtual std::string title() const = 0;

  struct Size {
    int width, height;
  };
  virtual Size inner_size() const = 0;
  virtual double scale_factor() const = 0;

  // Loads `url` into the window's web view. False when the URL does not parse.
  virtual bool navigate(std::string_view url) = 0;
  virtual void reload() = 0;
  // The address of the page the web view shows, as the engine knows it.
  virtual std::string url() const = 0;
  virtual void eval(std::string_view script) = 0;
};

}  // namespace platform
