#pragma once

#include "render/equalize.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// How a volume's real values are distributed: what the looks that follow a volume's own values
// (MR, PET, dose) place their ramps by.  Real value = slope * sample + intercept, the record's
// rescale.
class ValueDistribution {
  public:
    // Counts every sample of `samples` (the buffer must hold them all).
    ValueDistribution(const Equalize::Samples& samples, double slope, double intercept);

    double smallest() const { return realOf(lowest_); }
    double largest() const { return realOf(highest_); }

    // The real value below which a fraction `fraction` (0 .. 1) of the samples lie; among the
    // samples whose real value is above zero only, when `aboveZeroOnly`.  The smallest value
    // when no sample counts.
    double percentile(double fraction, bool aboveZeroOnly = false) const;

    // Otsu's threshold: the real value that splits the samples into the two classes of largest
    // between-class variance, background and tissue for a magnitude image.  Samples at or
    // above it form the upper class.
    double otsuThreshold() const;

  private:
    double realOf(int32_t sample) const { return slope_ * sample + intercept_; }
    // The sample value of count index k.
    int32_t sampleOf(size_t k) const { return lowest_ + int32_t(k); }

    double slope_;
    double intercept_;
    int32_t lowest_ = 0;
    int32_t highest_ = 0;
    // counts_[k]: samples of value lowest_ + k.
    std::vector<uint64_t> counts_;
};
