#pragma once
// Small readable form fixtures for the tests, written by the form-file writer.

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "wizard/forms/form_file.h"

namespace qov::wizard::testing {

using Props = std::vector<TFormProperty>;

// Everything not given stays at TFormObject's defaults, so Flags and ChildPos are left as the type
// sets them.
inline TFormObject Obj(std::string cls, std::string name, Props props = {},
                       std::vector<TFormObject> children = {}) {
  TFormObject object;
  object.ClassName = std::move(cls);
  object.Name = std::move(name);
  object.Properties = std::move(props);
  object.Children = std::move(children);
  return object;
}

inline TFormProperty P(std::string name, TFormValue value) {
  return {std::move(name), std::move(value)};
}
// int values become Integer values, which come back in the smallest integer type that fits.
inline TFormProperty P(std::string name, int value) {
  return {std::move(name), TFormValue::Integer(value)};
}
inline TFormProperty P(std::string name, const char* text) {
  return {std::move(name), TFormValue::String(text)};
}
// A separate name is needed because a bool passed to P would promote to int and pick the Integer
// overload.
inline TFormProperty B(std::string name, bool value) {
  return {std::move(name), TFormValue::Boolean(value)};
}
// Gives an identifier value, such as a handler name or a colour constant like clNavy, rather than
// a quoted string.
inline TFormProperty I(std::string name, const char* ident) {
  return {std::move(name), TFormValue::Ident(ident)};
}
// The order is Left, Top, Width, Height, as the designer writes bounds.
inline Props Bounds(int left, int top, int width, int height) {
  return {P("Left", left), P("Top", top), P("Width", width), P("Height", height)};
}
// a is taken by value and b is appended after it, keeping both orders.
inline Props Join(Props a, const Props& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A picture of one colour, encoded by Qt ("PNG", "JPG").
inline std::string EncodedImage(const char* format, int width, int height, QColor color) {
  // RGB32 has no alpha, so every pixel is exactly the given colour.
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

// The one application of a widget test program, on the offscreen platform.
inline QApplication& TestApplication() {
  // QApplication keeps references to argc and argv, so both must outlive it; statics do.
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  // The static lambda runs on the first call only, and later calls return the same application.
  // QT_QPA_PLATFORM is set before construction because the platform is chosen when the application
  // is built.
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace qov::wizard::testing
