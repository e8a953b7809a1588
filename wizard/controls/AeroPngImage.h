#pragma once
// TAeroPngImage: a picture from a PNG image with alpha; it takes the image's size, and a
// disabled one shows the picture at half its alpha.

#include <QImage>
#include <QWidget>

namespace qov::wizard {

class TAeroPngImage : public QWidget {
 public:
  explicit TAeroPngImage(QWidget* parent = nullptr);
  void SetPngImage(const QImage& image);
  const QImage& PngImage() const { return image_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* event) override;

 private:
  QImage image_;
};

}  // namespace qov::wizard
