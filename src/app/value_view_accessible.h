// What screen readers read of the detail pane's value view.
#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace pelloran {

// The accessible interface of a ValueView, nullptr for any other object: the factory the view
// installs with QAccessible::installFactory.
QAccessibleInterface* accessible_for_value_view(const QString& class_name, QObject* object);

}  // namespace pelloran
