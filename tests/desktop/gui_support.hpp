#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include <QLabel>
#include <QString>
#include <QWidget>

/// Handles Qt events (and with them the messages of the widgets'
/// companions) until `done` holds; false when it still does not hold after
/// 10 seconds, the bound for anything that a test waits for.
bool wait_until(const std::function<bool()>& done);

/// Saves a picture of `widget` as <build>/artifacts/desktop/<name>.png.
void save_screenshot(QWidget* widget, const std::string& name);

/// The child of `parent` with the object name `name`; throws (and so fails
/// the test) when there is none.
template <class T>
T* child(QObject* parent, const char* name) {
  auto* found = parent->findChild<T*>(QString::fromUtf8(name));
  if (found == nullptr)
    throw std::runtime_error(std::string{"no child named "} + name);
  return found;
}

/// The text of a label as UTF-8.
std::string text_of(const QLabel* label);
