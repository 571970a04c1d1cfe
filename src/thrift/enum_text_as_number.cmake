# Makes every generated struct's text form (printTo) print its enum fields as decimal numbers.
#
# The compiler's printTo prints an enum field by its name ("error=noterror"), while the text form
# our logs and peers' tools read gives every integer and enum as a number ("error=0"), also for a
# value without a name. printTo's fields go through one local function that prints an enum's
# value and leaves every other type to Thrift's own to_string.
#
# A compiler that spells printTo differently would otherwise leave the enums printed by name with
# nothing to show for it, so the step fails when no printTo is found, when fields are printed but
# none was replaced, or when a printTo still prints a field through anything but the local function.
#
# Usage: cmake -DSOURCE=<generated _types.cpp> -P enum_text_as_number.cmake
file(READ "${SOURCE}" text)
string(FIND "${text}" "\nnamespace " first_namespace)
if(first_namespace EQUAL -1)
  message(FATAL_ERROR "${SOURCE}: no namespace to put the field text function before")
endif()
set(helper [=[

#include <cstdint>
#include <string>
#include <type_traits>

namespace {

// A field's value in a struct's text form: enums as their number, the rest as Thrift prints them.
template <typename T>
std::string textOfField(const T& value) {
  if constexpr (std::is_enum_v<T>) {
    return std::to_string(static_cast<int32_t>(value));
  } else {
    using ::apache::thrift::to_string;
    return to_string(value);
  }
}

}  // namespace
]=])
string(SUBSTRING "${text}" 0 ${first_namespace} head)
string(SUBSTRING "${text}" ${first_namespace} -1 tail)
string(REPLACE "<< to_string(" "<< textOfField(" replaced "${tail}")

# Each struct's printTo, as the compiler writes it: the using line, the struct's name with "(", one
# line per field, then ")". Every field line must now go through textOfField.
set(marker "::printTo(std::ostream& out) const {")
string(LENGTH "${marker}" marker_length)
set(rest "${replaced}")
set(structs 0)
string(FIND "${rest}" "${marker}" at)
while(NOT at EQUAL -1)
  string(SUBSTRING "${rest}" 0 ${at} before)
  string(REGEX MATCH "[A-Za-z_][A-Za-z_0-9]*$" name "${before}")
  math(EXPR body_start "${at} + ${marker_length}")
  string(SUBSTRING "${rest}" ${body_start} -1 rest)
  string(FIND "${rest}" "\n}" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "${SOURCE}: the printTo of ${name} has no end")
  endif()
  string(SUBSTRING "${rest}" 0 ${end} fields)
  string(SUBSTRING "${rest}" ${end} -1 rest)
  math(EXPR structs "${structs} + 1")

  string(REPLACE "\n  using ::apache::thrift::to_string;" "" fields "${fields}")
  string(REGEX REPLACE "\n  out << \"[A-Za-z_0-9]*\\(\";" "" fields "${fields}")
  string(REGEX REPLACE "\n  out << \"\\)\";" "" fields "${fields}")
  string(REGEX REPLACE "\n[^\n]*<< textOfField\\([^\n]*" "" left "${fields}")
  if(left MATCHES "[^ \n]" OR fields MATCHES "to_string\\(")
    if(replaced STREQUAL tail)
      message(FATAL_ERROR "${SOURCE}: nothing to replace: no struct field is printed through \"<< to_string(\" "
                          "any more, so the enums would print by name; the generated code's spelling has "
                          "changed and enum_text_as_number.cmake must follow it. The first printTo (${name}):"
                          "${fields}")
    endif()
    if(NOT left MATCHES "[^ \n]")
      set(left "${fields}")
    endif()
    message(FATAL_ERROR "${SOURCE}: the printTo of ${name} still prints a field through the old call, not "
                        "through textOfField:${left}")
  endif()
  string(FIND "${rest}" "${marker}" at)
endwhile()
if(structs EQUAL 0)
  message(FATAL_ERROR "${SOURCE}: no struct's printTo found (\"${marker}\"); the generated code's spelling has "
                      "changed and enum_text_as_number.cmake must follow it")
endif()
file(WRITE "${SOURCE}" "${head}${helper}${replaced}")
