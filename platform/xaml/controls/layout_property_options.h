// Registration options of the controls' properties that take part in
// layout: a change of a kAffectsMeasure property measures the control
// again, one of a kAffectsArrange property arranges it again.
#pragma once

#include "platform/xaml/dependency_object.h"

namespace platform::xaml::controls {

inline constexpr DependencyProperty::Options kAffectsMeasure{.effect = PropertyEffect::Measure};
inline constexpr DependencyProperty::Options kAffectsArrange{.effect = PropertyEffect::Arrange};

}  // namespace platform::xaml::controls
