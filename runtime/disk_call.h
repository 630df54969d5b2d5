// A disk service that fails abandons the operation that called it: the
// platform's fault becomes the program's numbered error.
#pragma once

#include <utility>

#include "platform/disk.h"
#include "runtime/error.h"

namespace korvane {

template <class F>
decltype(auto) disk_call(F&& service) {
    try {
        return std::forward<F>(service)();
    } catch (const DiskFault& fault) {
        throw Error(fault.error_number());
    }
}

}  // namespace korvane
