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

// Raised by every change to the row list of a loaded table.
class ReadOnlyRowsError : public std::logic_error {
 public:
  ReadOnlyRowsError() : std::logic_error("A loaded session is read-only; transform a copy of its rows instead.") {}
};

// A random-access list of samples. Loaded sessions hand out read-only lists
// whose elements are views into a columnar table; stored lists hold their
// samples and may be changed. Code that reads samples takes this type and
// never needs to know which kind it has.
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

  // Changes; a read-only list raises ReadOnlyRowsError and stays as it was.
  virtual void set(std::size_t index, Sample value) = 0;
  virtual void add(Sample value) = 0;
  virtual void insert(std::size_t index, Sample value) = 0;
  virtual void removeAt(std::size_t index) = 0;
  virtual void clear() = 0;
  // Shortens the list; lengthening fails, as there is no sample to fill with.
  virtual void resize(std::size_t length) = 0;
  virtual void sort(const std::function<bool(const Sample&, const Sample&)>& less) = 0;

 protected:
  static void checkIndex(std::size_t index, std::size_t length) {
    if (index >= length) {
      throw std::out_of_range("index " + std::to_string(index) + " is outside 0 … " + std::to_string(length) +
                              " (exclusive)");
    }
  }
};

// A list that holds its samples.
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

  void set(std::size_t index, Sample value) override {
    this->checkIndex(index, samples_.size());
    samples_[index] = std::move(value);
  }
  void add(Sample value) override { samples_.push_back(std::move(value)); }
  void insert(std::size_t index, Sample value) override {
    if (index != samples_.size()) this->checkIndex(index, samples_.size());
    samples_.insert(samples_.begin() + static_cast<std::ptrdiff_t>(index), std::move(value));
  }
  void removeAt(std::size_t index) override {
    this->checkIndex(index, samples_.size());
    samples_.erase(samples_.begin() + static_cast<std::ptrdiff_t>(index));
  }
  void clear() override { samples_.clear(); }
  void resize(std::size_t length) override {
    if (length > samples_.size()) throw std::length_error("A sample list cannot grow without samples.");
    samples_.erase(samples_.begin() + static_cast<std::ptrdiff_t>(length), samples_.end());
  }
  void sort(const std::function<bool(const Sample&, const Sample&)>& less) override {
    std::stable_sort(samples_.begin(), samples_.end(), less);
  }

 private:
  std::vector<Sample> samples_;
};

// Base of the row lists of loaded tables: every change fails.
template <typename Sample>
class ReadOnlySampleList : public SampleList<Sample> {
 public:
  void set(std::size_t, Sample) override { throw ReadOnlyRowsError(); }
  void add(Sample) override { throw ReadOnlyRowsError(); }
  void insert(std::size_t, Sample) override { throw ReadOnlyRowsError(); }
  void removeAt(std::size_t) override { throw ReadOnlyRowsError(); }
  void clear() override { throw ReadOnlyRowsError(); }
  void resize(std::size_t) override { throw ReadOnlyRowsError(); }
  void sort(const std::function<bool(const Sample&, const Sample&)>&) override { throw ReadOnlyRowsError(); }
};

}  // namespace quorvane::samples
