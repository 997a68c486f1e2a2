/*
 * Rethrows the captured value so that the catch clauses can sort it by type, the catch-all last;
 * fault must hold an exception, because rethrowing a null pointer is undefined.
 */
#include "fault.hpp"

#include <string>

namespace http::detail {

base::Error errorFromFault(std::exception_ptr fault) {
  try {
    std::rethrow_exception(fault);
  } catch (const base::Error& error) {
    return error;
  } catch (const std::exception& error) {
    return base::Error{error.what()};
  } catch (const char* text) {
    return base::Error{text};
  } catch (const std::string& text) {
    return base::Error{text};
  } catch (int number) {
    return base::Error{std::to_string(number)};
  } catch (...) {
    return base::Error{"unknown fault"};
  }
}

}  // namespace http::detail
