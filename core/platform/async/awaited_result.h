#pragma once

#include <QCoro/QCoroTask>
#include <type_traits>

namespace quorvane::detail {

// The value an action gives: U for an action returning QCoro::Task<U>, else
// what it returns.
template <typename T>
struct AwaitedResult {
  using type = T;
  static constexpr bool isTask = false;
};
template <typename U>
struct AwaitedResult<QCoro::Task<U>> {
  using type = U;
  static constexpr bool isTask = true;
};

template <typename Action>
using ActionResult = typename AwaitedResult<std::invoke_result_t<Action&>>::type;

}  // namespace quorvane::detail
