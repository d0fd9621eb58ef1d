#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::samples {

// A read-only, random-access list of samples. Loaded sessions hand out lists
// whose elements are views into a columnar table; stored lists hold their
// samples. Code that reads samples takes this type and never needs to know
// which kind it has. The type offers no change at all, so a loaded table's
// rows cannot be changed through it: only a StoredSampleList, which a caller
// makes and owns, can be.
template <typename Sample>
class SampleList {
 public:
  using Ptr = std::shared_ptr<SampleList>;

  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Sample;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Sample;

    Iterator() = default;
    Iterator(const SampleList* list, std::size_t index) : list_(list), index_(index) {}
    Sample operator*() const { return (*list_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const SampleList* list_ = nullptr;
    std::size_t index_ = 0;
  };

  virtual ~SampleList() = default;

  virtual std::size_t size() const = 0;
  bool empty() const { return size() == 0; }

  // The element at `index`; std::out_of_range naming "index" outside the list.
  virtual Sample operator[](std::size_t index) const = 0;
  Sample front() const { return (*this)[0]; }
  Sample back() const { return (*this)[size() - 1]; }

  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

 protected:
  static void checkIndex(std::size_t index, std::size_t length) {
    if (index >= length) {
      throw std::out_of_range("index " + std::to_string(index) + " is outside 0 … " + std::to_string(length) +
                              " (exclusive)");
    }
  }
};

// A list that holds its samples, and the one kind of sample list that changes.
template <typename Sample>
class StoredSampleList final : public SampleList<Sample> {
 public:
  StoredSampleList() = default;
  explicit StoredSampleList(std::vector<Sample> samples) : samples_(std::move(samples)) {}

  static std::shared_ptr<StoredSampleList> of(std::vector<Sample> samples) {
    return std::make_shared<StoredSampleList>(std::move(samples));
  }

  std::size_t size() const override { return samples_.size(); }
  Sample operator[](std::size_t index) const override {
    this->checkIndex(index, samples_.size());
    return samples_[index];
  }
  const std::vector<Sample>& samples() const { return samples_; }

  void set(std::size_t index, Sample value) {
    this->checkIndex(index, samples_.size());
    samples_[index] = std::move(value);
  }
  void add(Sample value) { samples_.push_back(std::move(value)); }
  void insert(std::size_t index, Sample value) {
    if (index != samples_.size()) this->checkIndex(index, samples_.size());
    samples_.insert(samples_.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
  }
  void removeAt(std::size_t index) {
    this->checkIndex(index, samples_.size());
    samples_.erase(samples_.begin() + static_cast<std::ptrdiff_t>(index));
  }
  void clear() { samples_.clear(); }
  // Shortens the list; lengthening fails, as there is no sample to fill with.
  void resize(std::size_t length) {
    if (length > samples_.size()) throw std::length_error("A sample list cannot grow without samples.");
    samples_.erase(samples_.begin() + static_cast<std::ptrdiff_t>(length), samples_.end());
  }
  void sort(const std::function<bool(const Sample&, const Sample&)>& less) {
    std::stable_sort(samples_.begin(), samples_.end(), less);
  }

 private:
  std::vector<Sample> samples_;
};

}  // namespace quorvane::samples
