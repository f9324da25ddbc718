// _gadrin, the compiled core of the Python package gadrin: the library's
// readers, analyse(), windows() and genome() over plain Python values. Names and other text cross
// as bytes, since a name may hold any byte; gadrin/__init__.py checks the
// arguments, turns bytes into str and builds the pandas tables. Every call
// that reads or computes runs without the GIL.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "distance/methods.h"
#include "gadrin/gadrin.h"

namespace py = pybind11;

namespace {

// Passing the size as well as the data copies every byte of the text, embedded NULs included, so a
// name survives the crossing unchanged.
py::bytes bytes_of(const std::string& text) { return py::bytes(text.data(), text.size()); }

// The list keeps the order of `texts`, one bytes object per string.
py::list bytes_list(const std::vector<std::string>& texts) {
  py::list list;
  for (const std::string& t : texts) list.append(bytes_of(t));
  return list;
}

// An absent value becomes None rather than NaN, so Python can tell "not computed" from a computed
// NaN.
py::object optional_float(const std::optional<double>& x) {
  return x ? py::object(py::float_(*x)) : py::object(py::none());
}

// Without `format`, the options keep the format that ReadOptions starts with. A given name must
// match one of the five exactly and case-sensitively. Anything else throws gadrin::Error, whose
// final line feed the module's translator removes.
gadrin::ReadOptions read_options(const std::optional<std::string>& format, bool amino) {
  gadrin::ReadOptions options;
  options.amino = amino;
  if (format) {
    static const std::pair<const char*, gadrin::Format> kFormats[] = {
        {"classic", gadrin::Format::classic}, {"fasta", gadrin::Format::fasta},
        {"phylip", gadrin::Format::phylip},   {"nexus", gadrin::Format::nexus},
        {"clustal", gadrin::Format::clustal}};
    bool known = false;
    for (const auto& [name, f] : kFormats)
      if (*format == name) {
        options.format = f;
        known = true;
      }
    // `known` stays false only when no entry matched. For example, "FASTA" fails here because the
    // comparison is exact.
    if (!known)
      throw gadrin::Error("invalid option format=" + *format +
                          " (classic, fasta, phylip, nexus or clustal)\n");
  }
  return options;
}

// The characters of every sequence, sequence after sequence, as one bytes
// object of n_sequences * n_sites.
py::bytes codes_of(const gadrin::Alignment& alignment) {
  // Each sequence is copied as exactly n_sites characters into row i. So with 3 sequences of 4
  // sites, sequence 1 fills bytes 4 to 7 of a 12-byte object.
  const auto n = static_cast<std::size_t>(alignment.n_sequences());
  const auto sites = static_cast<std::size_t>(alignment.n_sites());
  // A null data pointer gives an uninitialised bytes object of that length. It is filled in place
  // below, before any Python code can see it.
  PyObject* raw = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(n * sites));
  // On failure Python has already set its own error (for example MemoryError), and this rethrows
  // it.
  if (raw == nullptr) throw py::error_already_set();
  // Stealing the reference gives `codes` ownership, so the object is released if anything below
  // throws.
  py::bytes codes = py::reinterpret_steal<py::bytes>(raw);
  char* out = PyBytes_AS_STRING(raw);
  {
    // Only the raw buffer and the C++ alignment are touched in the loop, so it can run while other
    // Python threads proceed.
    py::gil_scoped_release release;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string s = alignment.sequence(static_cast<int>(i));
      std::memcpy(out + i * sites, s.data(), sites);
    }
  }
  return codes;
}

// The progress hook of a call from Python. After a replicate, at most every
// kInterval and after the last one, it takes the GIL to run the signal
// handlers (Ctrl-C raises KeyboardInterrupt there) and the caller's
// callback; an exception thrown from either stops the analysis on every
// thread and reaches the caller.
class Progress {
 public:
  // This limits how often the hook re-enters Python.
  static constexpr std::chrono::milliseconds kInterval{50};

  explicit Progress(py::object callback)
      : callback_(std::move(callback)), last_(std::chrono::steady_clock::now()) {}

  // With done=3 of 100 and 20 ms since the last call, nothing happens. When done == total the hook
  // always fires, so the caller sees the final count.
  void operator()(int done, int total) {
    const auto now = std::chrono::steady_clock::now();
    if (done < total && now - last_ < kInterval) return;
    // `last_` is updated before the GIL is taken. The interval is therefore measured between
    // firings, not from the end of the callback.
    last_ = now;
    py::gil_scoped_acquire gil;
    // PyErr_CheckSignals runs the pending signal handlers. An exception from them, such as
    // KeyboardInterrupt, is rethrown as a C++ exception through the library's hook.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    // Passing None as the callback still keeps Ctrl-C working, because the signal check above runs
    // either way.
    if (!callback_.is_none()) callback_(done, total);
  }

 private:
  py::object callback_;
  std::chrono::steady_clock::time_point last_;
};

// Each tuple's fields follow the struct order shown here. The Python side unpacks them by
// position, so any reorder must be matched there.
py::dict result_dict(const gadrin::AnalysisResult& r) {
  py::dict d;
  d["method"] = r.method;
  py::list populations;
  for (const auto& p : r.populations)
    populations.append(py::make_tuple(bytes_of(p.name), p.size, p.diversity, p.se, p.sites));
  d["populations"] = populations;
  py::list pairs;
  for (const auto& q : r.pairs)
    pairs.append(py::make_tuple(bytes_of(q.population1), bytes_of(q.population2), q.dxy, q.dxy_se,
                                q.da, q.da_se, q.sites));
  d["pairs"] = pairs;
  d["whole"] = py::make_tuple(r.whole.diversity, r.whole.se);
  d["sites"] = py::make_tuple(r.sites.min, r.sites.max, r.sites.mean, r.sites.nsite);
  d["replicates"] = r.replicates;
  d["redrawn"] = r.redrawn;
  d["newick"] = bytes_of(r.newick);
  py::list statistics;
  for (const auto& s : r.statistics)
    statistics.append(py::make_tuple(s.scope, bytes_of(s.population), bytes_of(s.population2),
                                     s.statistic, s.value, optional_float(s.se),
                                     optional_float(s.p)));
  d["statistics"] = statistics;
  d["sequence_names"] = bytes_list(r.sequence_names);
  // The matrix crosses as raw doubles in native byte order, so numpy can read it as float64. An
  // empty matrix gives empty bytes.
  d["distance_matrix"] = py::bytes(reinterpret_cast<const char*>(r.distance_matrix.data()),
                                   r.distance_matrix.size() * sizeof(double));
  return d;
}

// The flat Python arguments map one to one onto AnalysisOptions. The two booleans choose between
// the two Deletion and the two TreeFrom values.
py::dict analyse(const gadrin::Alignment& alignment, const gadrin::Populations& populations,
                 const std::string& method, double gamma, std::array<bool, 3> codon_positions,
                 bool pairwise, int replicates, int seed, int threads, bool tree_from_dxy,
                 bool keep_negative, bool statistics, int permutations, bool distance_matrix,
                 py::object progress) {
  gadrin::AnalysisOptions options;
  options.method = method;
  options.gamma = gamma;
  options.codon_positions = codon_positions;
  options.deletion = pairwise ? gadrin::Deletion::pairwise : gadrin::Deletion::complete;
  options.replicates = replicates;
  options.seed = seed;
  options.threads = threads;
  options.tree_from = tree_from_dxy ? gadrin::TreeFrom::dxy : gadrin::TreeFrom::da;
  options.keep_negative = keep_negative;
  options.statistics = statistics;
  options.permutations = permutations;
  options.distance_matrix = distance_matrix;
  // `watch` outlives the call to gadrin::analyse, so the hook's reference to it is valid whenever
  // the library calls it.
  Progress watch(std::move(progress));
  gadrin::Hooks hooks;
  hooks.progress = [&watch](int done, int total) { watch(done, total); };
  gadrin::AnalysisResult result;
  {
    // The GIL is released for the whole analysis. Progress takes it back only when it fires. If an
    // exception passes out of analyse, the release is undone during unwinding.
    py::gil_scoped_release release;
    result = gadrin::analyse(alignment, populations, options, hooks);
  }
  return result_dict(result);
}

// One window table as (name, [(column, kind, values)]): text as a list of
// bytes, integers as int64 and reals as float64 bytes, for numpy.
py::tuple table_tuple(const gadrin::Table& t) {
  py::list columns;
  for (const gadrin::Column& c : t.columns) {
    switch (c.type) {
      case gadrin::Column::Type::text:
        columns.append(py::make_tuple(c.name, "text", bytes_list(c.text)));
        break;
      case gadrin::Column::Type::integer:
        columns.append(py::make_tuple(
            c.name, "integer",
            py::bytes(reinterpret_cast<const char*>(c.integers.data()), c.integers.size() * sizeof(std::int64_t))));
        break;
      case gadrin::Column::Type::real:
        columns.append(py::make_tuple(
            c.name, "real", py::bytes(reinterpret_cast<const char*>(c.reals.data()), c.reals.size() * sizeof(double))));
        break;
    }
  }
  return py::make_tuple(t.name, columns);
}

// `bed`, `sites` and `fst_components` are not set here, so they keep the defaults of
// WindowOptions.
gadrin::WindowOptions window_options(std::int64_t window, std::int64_t step, const std::vector<std::string>& regions,
                                     const std::vector<std::string>& stats, bool hudson, bool multiallelic,
                                     int threads) {
  gadrin::WindowOptions o;
  o.window = window;
  // A step of 0 means one step per window, giving non-overlapping windows.
  o.step = step;
  o.regions = regions;
  o.stats = stats;
  o.fst = hudson ? gadrin::FstEstimator::hudson : gadrin::FstEstimator::wc;
  o.multiallelic = multiallelic;
  o.threads = threads;
  return o;
}

// The library's windows() reports no progress: the GIL is released for the
// whole reading, and Ctrl-C is seen when it returns.
py::dict windows(const std::string& vcf, const std::string& popmap, std::int64_t window, std::int64_t step,
                 const std::vector<std::string>& regions, const std::vector<std::string>& stats, bool hudson,
                 bool multiallelic, int threads) {
  const gadrin::WindowOptions o = window_options(window, step, regions, stats, hudson, multiallelic, threads);
  gadrin::WindowTables tables;
  {
    py::gil_scoped_release release;
    tables = gadrin::windows(vcf, popmap, o);
  }
  // No progress hook runs during the reading, so a Ctrl-C pressed meanwhile is seen only here. It
  // raises KeyboardInterrupt and the finished tables are discarded.
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  py::dict d;
  py::list list;
  for (const gadrin::Table& t : tables.tables) list.append(table_tuple(t));
  d["tables"] = list;
  d["warnings"] = bytes_list(tables.warnings);
  return d;
}

py::dict genome(const std::string& vcf, const std::string& popmap, const std::vector<std::string>& regions,
                bool hudson, bool multiallelic, int threads, std::int64_t block, int replicates, int seed,
                bool jackknife, bool tree_from_dxy, bool keep_negative) {
  gadrin::GenomeOptions o;
  // The window size and stats passed are GenomeOptions' own defaults. So only the regions, the Fst
  // estimator, multiallelic use and the threads change what genome() reads.
  o.windows = window_options(o.windows.window, 0, regions, o.windows.stats, hudson, multiallelic, threads);
  o.block = block;
  o.replicates = replicates;
  o.seed = seed;
  o.jackknife = jackknife;
  o.tree_from = tree_from_dxy ? gadrin::TreeFrom::dxy : gadrin::TreeFrom::da;
  o.keep_negative = keep_negative;
  gadrin::AnalysisResult result;
  {
    py::gil_scoped_release release;
    // gadrin::genome is given no hooks, so the replicates report no progress.
    result = gadrin::genome(vcf, popmap, o);
  }
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  return result_dict(result);
}

}  // namespace

PYBIND11_MODULE(_gadrin, m) {
  m.doc() = "The compiled core of the gadrin package; use the package's functions.";

  // gadrin::Error appears in Python as _gadrin.Error, a subclass of ValueError. The object is
  // static so that the translator below can still refer to it after module setup.
  static py::exception<gadrin::Error> error(m, "Error", PyExc_ValueError);
  // The program's message, without its final line feed; bytes that are not
  // UTF-8 (names may hold any) are shown as \xNN escapes.
  py::register_exception_translator([](std::exception_ptr failure) {
    // Only gadrin::Error is handled here. Any other exception is left to pybind11's other
    // translators.
    try {
      if (failure) std::rethrow_exception(failure);
    } catch (const gadrin::Error& e) {
      std::string text = e.message();
      if (!text.empty() && text.back() == '\n') text.pop_back();
      PyObject* message = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()),
                                               "backslashreplace");
      // If the message cannot be built, the error set by PyUnicode_DecodeUTF8 stays in place.
      if (message == nullptr) return;
      PyErr_SetObject(error.ptr(), message);
      Py_DECREF(message);
    }
  });

  m.def("version", &gadrin::version);
  // Each entry is (index, short name, name, amino, reads_gamma), with the index running from 0 to
  // kMethodCount - 1.
  m.def("methods", [] {
    py::list list;
    for (int k = 0; k < gadrin::kMethodCount; ++k) {
      const gadrin::MethodInfo& info = gadrin::method_info(k);
      list.append(py::make_tuple(k, info.short_name, info.name, info.amino, info.reads_gamma));
    }
    return list;
  });

  py::class_<gadrin::Alignment>(m, "CoreAlignment")
      .def_property_readonly("n_sequences", &gadrin::Alignment::n_sequences)
      .def_property_readonly("n_sites", &gadrin::Alignment::n_sites)
      .def_property_readonly("amino", &gadrin::Alignment::amino)
      .def_property_readonly("letters_read", &gadrin::Alignment::letters_read)
      .def("names", [](const gadrin::Alignment& a) { return bytes_list(a.names()); })
      .def("codes", &codes_of);

  // No format is given, so read_options cannot throw here.
  m.def(
      "alignment_from_sequences",
      [](const std::vector<std::string>& names, const std::vector<std::string>& sequences,
         bool amino) {
        py::gil_scoped_release release;
        return gadrin::Alignment::from_sequences(names, sequences, read_options(std::nullopt, amino));
      },
      py::arg("names"), py::arg("sequences"), py::arg("amino"));
  m.def(
      "read_alignment",
      [](const std::string& path, const std::optional<std::string>& format, bool amino) {
        // The format name is checked first, so an invalid one fails before any file is opened.
        const gadrin::ReadOptions options = read_options(format, amino);
        py::gil_scoped_release release;
        return gadrin::read_alignment(path, options);
      },
      py::arg("path"), py::arg("format"), py::arg("amino"));

  py::class_<gadrin::Populations>(m, "CorePopulations")
      .def_property_readonly("size", &gadrin::Populations::size)
      .def("names", [](const gadrin::Populations& p) { return bytes_list(p.names()); })
      .def("sizes", &gadrin::Populations::sizes)
      .def("members", &gadrin::Populations::members)
      .def("warnings", [](const gadrin::Populations& p) { return bytes_list(p.warnings()); });

  // The populations point into their alignment: it lives as long as they do.
  m.def(
      "populations_from_labels",
      [](const gadrin::Alignment& alignment, const std::vector<std::string>& labels) {
        py::gil_scoped_release release;
        return gadrin::Populations::from_labels(alignment, labels);
      },
      py::keep_alive<0, 1>());
  m.def(
      "populations_from_map",
      [](const gadrin::Alignment& alignment, const std::vector<std::string>& names,
         const std::vector<std::string>& populations) {
        py::gil_scoped_release release;
        return gadrin::Populations::from_map(alignment, names, populations);
      },
      py::keep_alive<0, 1>());
  // Here the alignment is the second argument, so the result keeps argument 2 alive rather than
  // argument 1.
  m.def(
      "read_popmap",
      [](const std::string& path, const gadrin::Alignment& alignment) {
        py::gil_scoped_release release;
        return gadrin::read_popmap(path, alignment);
      },
      py::keep_alive<0, 2>());
  m.def(
      "read_population_file",
      [](const std::string& path, const gadrin::Alignment& alignment) {
        py::gil_scoped_release release;
        return gadrin::read_population_file(path, alignment);
      },
      py::keep_alive<0, 2>());

  // None of the arguments has a default, so the Python package must pass every one of them.
  m.def("analyse", &analyse, py::arg("alignment"), py::arg("populations"), py::arg("method"),
        py::arg("gamma"), py::arg("codon_positions"), py::arg("pairwise"), py::arg("replicates"),
        py::arg("seed"), py::arg("threads"), py::arg("tree_from_dxy"), py::arg("keep_negative"),
        py::arg("statistics"), py::arg("permutations"), py::arg("distance_matrix"),
        py::arg("progress"));
  m.def("windows", &windows, py::arg("vcf"), py::arg("popmap"), py::arg("window"), py::arg("step"),
        py::arg("regions"), py::arg("stats"), py::arg("hudson"), py::arg("multiallelic"), py::arg("threads"));
  m.def("genome", &genome, py::arg("vcf"), py::arg("popmap"), py::arg("regions"), py::arg("hudson"),
        py::arg("multiallelic"), py::arg("threads"), py::arg("block"), py::arg("replicates"), py::arg("seed"),
        py::arg("jackknife"), py::arg("tree_from_dxy"), py::arg("keep_negative"));
}
