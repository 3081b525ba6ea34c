#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

namespace test {

// While it lives, no thread of this process can start, as on a system out of threads or memory: every new
// thread asks for a stack larger than the address space. Only for tests that start no thread of their own
// meanwhile.
class ThreadStartsFail {
public:
    ThreadStartsFail() {
        EXPECT_EQ(::pthread_getattr_default_np(&saved_), 0);
        pthread_attr_t huge;
        ::pthread_attr_init(&huge);
        ::pthread_attr_setstacksize(&huge, std::size_t(1) << 50);
        EXPECT_EQ(::pthread_setattr_default_np(&huge), 0);
        ::pthread_attr_destroy(&huge);
    }
    ~ThreadStartsFail() {
        ::pthread_setattr_default_np(&saved_);
        ::pthread_attr_destroy(&saved_);
    }
    ThreadStartsFail(const ThreadStartsFail&) = delete;
    ThreadStartsFail& operator=(const ThreadStartsFail&) = delete;

private:
    pthread_attr_t saved_;
};

} // namespace test
