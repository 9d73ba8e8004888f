// Base of a windowed application: made by the process entry after the app context.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rex::ui {

class WindowedAppContext;

class WindowedApp {
 public:
  WindowedApp(const WindowedApp&) = delete;
  WindowedApp& operator=(const WindowedApp&) = delete;
  virtual ~WindowedApp() = default;

  // Start-up on the UI thread; false makes the process exit with 1.
  virtual bool OnInitialize() = 0;
  // Teardown after the message loop.
  virtual void OnDestroy() {}

  WindowedAppContext& app_context() const { return *app_context_; }
  const std::string& GetName() const { return name_; }
  const std::string& GetPositionalOptionsUsage() const { return positional_options_usage_; }
  const std::vector<std::string>& GetPositionalOptions() const { return positional_options_; }
  void SetParsedPositionalOptions(std::map<std::string, std::string> options) {
    parsed_positional_options_ = std::move(options);
  }
  const std::map<std::string, std::string>& parsed_positional_options() const {
    return parsed_positional_options_;
  }

 protected:
  WindowedApp(WindowedAppContext& app_context, std::string_view name,
              std::string_view positional_options_usage = {})
      : app_context_(&app_context),
        name_(name),
        positional_options_usage_(positional_options_usage) {}

 private:
  WindowedAppContext* app_context_;
  std::string name_;
  std::string positional_options_usage_;
  std::vector<std::string> positional_options_;
  std::map<std::string, std::string> parsed_positional_options_;
};

}  // namespace rex::ui
