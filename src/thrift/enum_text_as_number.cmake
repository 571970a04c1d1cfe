# Makes every generated struct's text form (printTo) print its enum fields as decimal numbers.
#
# The compiler's printTo prints an enum field by its name ("error=noterror"), while the text form
# our logs and peers' tools read gives every integer and enum as a number ("error=0"), also for a
# value without a name. printTo's fields go through one local function that prints an enum's
# value and leaves every other type to Thrift's own to_string.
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
string(REPLACE "<< to_string(" "<< textOfField(" tail "${tail}")
file(WRITE "${SOURCE}" "${head}${helper}${tail}")
