// Shapes (Windows.UI.Xaml.Shapes): elements that draw a figure filled with
// one brush and outlined with another: the rectangle and the ellipse, each
// taking the element's whole size (Width / Height, or what the panel
// arranges), with optional rounded corners. A shape with no size set asks
// for none. The window draws it like a box: Fill inside, Stroke of
// StrokeThickness along the edge. UI thread only.
#pragma once

#include "platform/xaml/media/media.h"
#include "platform/xaml/ui_element.h"

namespace platform::xaml::shapes {

class Shape : public FrameworkElement {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Shapes.Shape")
  XAML_DP_REF(media::Brush, Fill)
  XAML_DP_REF(media::Brush, Stroke)
  XAML_DP(double, StrokeThickness)
};

class Rectangle : public Shape {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Shapes.Rectangle")
  XAML_DP(double, RadiusX)
  XAML_DP(double, RadiusY)
};

// An ellipse filling its box (the picker's page dots).
class Ellipse : public Shape {
 public:
  XAML_TYPE_NAME(u"Windows.UI.Xaml.Shapes.Ellipse")
};

}  // namespace platform::xaml::shapes
