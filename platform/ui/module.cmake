# Windows, painting through device contexts, drawing objects, fonts,
# pictures, input, menus and the standard controls, over Qt 6.
set(MODULE_SOURCES
  application.cpp
  dc.cpp
  dc_blit.cpp
  dc_draw.cpp
  dc_text.cpp
  font.cpp
  gdi_objects.cpp
  host_widget.cpp
  image.cpp
  input.cpp
  menu.cpp
  metrics.cpp
  paint.cpp
  window.cpp
  window_class.cpp
  window_default.cpp
  window_geometry.cpp
  window_object.cpp
  controls/control_util.cpp
  controls/image_list.cpp
  controls/standard_classes.cpp
  controls/button.cpp
  controls/static.cpp
  controls/tooltip.cpp
  controls/scroll_core.cpp
  controls/scroll_bar.cpp
  controls/progress.cpp
  controls/list_box.cpp
  controls/edit_layout.cpp
  controls/edit.cpp
  controls/combo_box.cpp
  controls/tab.cpp
)
set(MODULE_LINKS Qt6::Gui Qt6::Widgets)
