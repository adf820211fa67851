# The template interpreter and the template data of a document.
set(KORVANE_TEMPLATE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/template_context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/template_data.cpp)
