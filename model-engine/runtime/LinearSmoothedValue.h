#pragma once

#include <cmath>

namespace nam
{
/// A value that moves linearly to its target in equal steps, one step per getNextValue().
///
/// Same arithmetic as the framework's linear smoother (float steps, the step computed once
/// per ramp as (target - current) / steps, the last step landing exactly on the target), so
/// that the engine library needs no framework. Real-time safe: every call is noexcept and
/// allocates nothing.
class LinearSmoothedValue
{
public:
    explicit LinearSmoothedValue(float initialValue = 0.0f) noexcept : currentValue(initialValue), target(initialValue)
    {
    }

    /// Ramp length floor(rampLengthSeconds x sampleRate) steps; stops any ramp at its target.
    void reset(double sampleRate, double rampLengthSeconds) noexcept
    {
        reset((int) std::floor(rampLengthSeconds * sampleRate));
    }

    /// Ramp length in steps; stops any ramp at its target.
    void reset(int numSteps) noexcept
    {
        stepsToTarget = numSteps;
        setCurrentAndTargetValue(target);
    }

    void setCurrentAndTargetValue(float newValue) noexcept
    {
        target = currentValue = newValue;
        countdown = 0;
    }

    /// A target equal to the current target changes nothing; any other starts a new ramp of
    /// the full length from the current value (or jumps when the ramp length is 0).
    void setTargetValue(float newValue) noexcept
    {
        if (newValue == target)
            return;

        if (stepsToTarget <= 0)
        {
            setCurrentAndTargetValue(newValue);
            return;
        }

        target = newValue;
        countdown = stepsToTarget;
        step = (target - currentValue) / (float) countdown;
    }

    float getNextValue() noexcept
    {
        if (!isSmoothing())
            return target;

        --countdown;
        if (isSmoothing())
            currentValue += step;
        else
            currentValue = target;
        return currentValue;
    }

    /// Same as numSamples calls of getNextValue(); returns the new current value.
    float skip(int numSamples) noexcept
    {
        if (numSamples >= countdown)
        {
            setCurrentAndTargetValue(target);
            return target;
        }

        currentValue += step * (float) numSamples;
        countdown -= numSamples;
        return currentValue;
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    float getCurrentValue() const noexcept { return currentValue; }
    float getTargetValue() const noexcept { return target; }
    int getRampLength() const noexcept { return stepsToTarget; }

private:
    float currentValue = 0.0f;
    float target = 0.0f;
    int countdown = 0;
    float step = 0.0f;
    int stepsToTarget = 0;
};

} // namespace nam
