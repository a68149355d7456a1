#pragma once

// Putting the machine to sleep.
class Power {
  public:
    virtual ~Power() = default;
    // Blocks until the request is made; the outcome is not reported.
    virtual void sleepNow() = 0;
};
