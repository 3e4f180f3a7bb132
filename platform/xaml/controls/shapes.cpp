/*
 * Registers the shapes' brush, outline and corner properties; by default there are no brushes, the
 * outline is 1 thick and corners are square.
 */
#include "platform/xaml/controls/shapes.h"

namespace platform::xaml::shapes {

XAML_DEFINE_DP(Shape, Fill, u"Windows.UI.Xaml.Media.Brush", nullptr)
XAML_DEFINE_DP(Shape, Stroke, u"Windows.UI.Xaml.Media.Brush", nullptr)
XAML_DEFINE_DP(Shape, StrokeThickness, u"Double", box(1.0))
XAML_DEFINE_DP(Rectangle, RadiusX, u"Double", box(0.0))
XAML_DEFINE_DP(Rectangle, RadiusY, u"Double", box(0.0))

}  // namespace platform::xaml::shapes
