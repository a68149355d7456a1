#pragma once

#include "OffThread.h"

#include <memory>
#include <type_traits>

// A blocking tool awaited: each call runs on the thread pool and the caller resumes on its own
// thread. The tool is shared with the calls under way, so it outlives them however soon the
// adapter that started them is destroyed. Every pooled adapter of a seam is one of these.
template <typename Tool> class PooledTool {
  public:
    explicit PooledTool(std::shared_ptr<const Tool> tool) : m_tool(std::move(tool)) {}

    // call(tool), on the pool. What call captures crosses threads: capture copies.
    template <typename Call>
    auto operator()(Call call) const -> QCoro::Task<std::invoke_result_t<Call, const Tool&>> {
        auto work = [tool = m_tool, call = std::move(call)] { return call(*tool); };
        return offThread(work);
    }
    // For what is known without blocking.
    const Tool& tool() const { return *m_tool; }

  private:
    std::shared_ptr<const Tool> m_tool;
};
