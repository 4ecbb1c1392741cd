#pragma once

#include <QWidget>

namespace sembrik {

// A drawn frame or line with no behaviour of its own, laid behind texts to group them.
class Bevel final : public QWidget {
public:
  enum class Shape {
    Frame,      // an etched box along the edges
    LoweredBox, // a sunken box along the edges
    LeftLine,   // an etched line along the left edge
    TopLine,
    RightLine,
  };

  Bevel(Shape shape, QWidget* parent);
  Shape shape() const { return shape_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  Shape shape_;
};

}  // namespace sembrik
