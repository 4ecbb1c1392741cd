#include "ui/bevel.h"

#include <QPainter>
#include <QPalette>
#include <qdrawutil.h>

namespace sembrik {

Bevel::Bevel(Shape shape, QWidget* parent) : QWidget(parent), shape_(shape) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void Bevel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect box = rect();
  const QPalette& colours = palette();
  switch (shape_) {
    case Shape::Frame:
      qDrawShadeRect(&painter, box, colours, true, 1, 0);
      break;
    case Shape::LoweredBox:
      qDrawShadePanel(&painter, box, colours, true, 1);
      break;
    case Shape::LeftLine:
      qDrawShadeLine(&painter, box.left(), box.top(), box.left(), box.bottom(), colours, true, 1, 0);
      break;
    case Shape::TopLine:
      qDrawShadeLine(&painter, box.left(), box.top(), box.right(), box.top(), colours, true, 1, 0);
      break;
    case Shape::RightLine:
      qDrawShadeLine(&painter, box.right() - 1, box.top(), box.right() - 1, box.bottom(), colours, true, 1, 0);
      break;
  }
}

}  // namespace sembrik
