#include "app/hosting/ArcFeed.h"

#include "app/hosting/AutoIds.h"
#include "app/process/SignalFreeThread.h"

#include "app/table/CsvReader.h"
#include "app/table/HashShares.h"
#include "app/table/TableSource.h"
#include "host/GlobalParameters.h"

#include <chrono>
#include <cmath>

#include <malloc.h>

namespace {

constexpr int64_t kPollRows = 1024;
// Accepted rows whose look-ups are made together (flush).
constexpr size_t kBatch = 64;

}  // namespace

bool parseIdsMode(std::string_view name, IdsMode* mode)
{
    if (name == "auto")
        *mode = IdsMode::Auto;
    else if (name == "dense")
        *mode = IdsMode::Dense;
    else if (name == "plain")
        *mode = IdsMode::Plain;
    else
        return false;
    return true;
}

ArcFeed::ArcFeed(TableSource* table, RowSource* rows, ArcFeedSetup setup, const GlobalParameters* run)
    : table_(table), rows_(rows ? rows : table), setup_(std::move(setup)), run_(run)
{
    if (setup_.merge)
        merge_.emplace(*setup_.merge);
    if (setup_.ids == IdsMode::Auto)
        map_.readDigitsAsNumbers();
    if (setup_.blockRows == 0)
        setup_.blockRows = blockRowsFor(table_->sizeHint());
}

size_t ArcFeed::blockRowsFor(int64_t sizeHint)
{
    return sizeHint >= (int64_t(1) << 30) ? size_t(1) << 20 : size_t(1) << 18;
}

ArcFeed::~ArcFeed() { stopStages(); }

bool ArcFeed::failed() const
{
    return !fault_.isEmpty() || ((stage_ == Stage::AsItStands || stage_ == Stage::End) && table_->failed());
}

QString ArcFeed::errorMessage() const { return fault_.isEmpty() ? table_->errorMessage() : fault_; }

double ArcFeed::progress() const { return table_->progress(); }

const OneRow* ArcFeed::layout() const
{
    return stage_ == Stage::Unread || stage_ == Stage::AsItStands ? table_->layout() : &row_;
}

std::string ArcFeed::userIdentifier(uint32_t number) const
{
    return dense() ? map_.text(number) : std::to_string(number);
}

OneRow* ArcFeed::nextRow()
{
    if (stage_ == Stage::Unread)
        prepare();
    switch (stage_) {
    case Stage::AsItStands:
        return rows_->nextRow();
    case Stage::Arcs: {
        const size_t n = blockMerge_ ? blockMerge_->pairs() : merge_ ? merge_->pairs() : arcs_.size();
        if (next_ < n) {
            const size_t i = next_++;
            uint32_t a, b;
            if (blockMerge_) {
                blockMerge_->next(&a, &b, &fieldW_);
            } else if (merge_) {
                a = merge_->lower(i);
                b = merge_->higher(i);
                fieldW_ = merge_->weight(i);
            } else {
                a = arcs_[i].a;
                b = arcs_[i].b;
                fieldW_ = arcs_[i].w;
            }
            if (counts_.dense && !final_) {
                a = map_.dense(a);
                b = map_.dense(b);
            } else if (!keyOf_.empty()) {
                a = keyOf_[a];
                b = keyOf_[b];
            }
            fieldA_ = a;
            fieldB_ = b;
            ++counts_.arcsFed;
            return &row_;
        }
        release();
        if (rejectedColumn_ >= 0) {
            stage_ = Stage::Rejected;
            return &rejectedRow_;
        }
        stage_ = Stage::End;
        return nullptr;
    }
    case Stage::Rejected:
        stage_ = Stage::End;
        return nullptr;
    case Stage::Unread:
    case Stage::End:
        break;
    }
    return nullptr;
}

void ArcFeed::prepare()
{
    const auto start = std::chrono::steady_clock::now();
    if (!readRows()) {
        stage_ = Stage::AsItStands;
        return;
    }
    counts_.prepared = true;
    if (run_ && !run_->runGoesOn()) {
        // Stopped: the operator ends quietly on the missing row.
        release();
        stage_ = Stage::End;
        return;
    }
    // The fold's index is freed before the identifiers are sorted.
    if (blockMerge_) {
        counts_.merged = int64_t(blockMerge_->fold());
        counts_.selfLoops += int64_t(blockMerge_->selfLoops());
    } else if (merge_) {
        counts_.merged = int64_t(merge_->fold());
    }
    number();
    if (!fault_.isEmpty()) {
        release();
        stage_ = Stage::End;
        return;
    }
    stage_ = Stage::Arcs;
    counts_.readSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool ArcFeed::readNode(const OneRow& row, int k, uint32_t* id, IdentifierMap::Cell* cell)
{
    const std::string_view text = row.textCell(column_[k]);
    uint32_t key = 0;
    if (setup_.ids == IdsMode::Plain) {
        if (!cell::parseKey(text, &key) || key > setup_.maxNodeIdx)
            return false;
        *id = key;
        return true;
    }
    if (row.hasConvertedCells() && row.convertedCell(column_[k]).digits) {
        // Converted ahead: a number identifier, its text as it stands.
        cell->text = text;
        cell->number = true;
        cell->value = uint64_t(row.convertedCell(column_[k]).number);
        if (plainOk_)
            plainOk_ = cell->value <= setup_.maxNodeIdx;
        return true;
    }
    // --ids auto reads digits as the operator reads a key: 007 is 7.
    const bool autoIds = setup_.ids == IdsMode::Auto;
    *cell = autoIds ? IdentifierMap::classifyDigits(text) : IdentifierMap::classify(text);
    if (!IdentifierMap::valid(*cell))
        return false;
    if (autoIds && IdentifierMap::hasLeadingZeros(*cell) && counts_.leadingZero.empty())
        counts_.leadingZero = std::string(cell->text);
    if (plainOk_)
        plainOk_ = cell->number && cell->value <= setup_.maxNodeIdx;
    return true;
}

bool ArcFeed::readRows()
{
    if (!table_->readHeader())
        return false;
    const OneRow* header = table_->layout();
    const QString* names[3] = {&setup_.a, &setup_.b, &setup_.w};
    for (int k = 0; k < 3; ++k) {
        column_[k] = header->getIndexOfColumn(*names[k]);
        if (column_[k] < 0)
            return false;
    }
    if (setup_.w == setup_.a || setup_.w == setup_.b)
        return false;

    // The fed rows: columns a, b, w (b shares a's column when both name it).
    for (int k = 0; k < 3; ++k) {
        fedColumn_[k] = int(fedNames_.indexOf(*names[k]));
        if (fedColumn_[k] < 0) {
            fedColumn_[k] = int(fedNames_.size());
            fedNames_ << *names[k];
        }
    }
    const int n = int(fedNames_.size());
    for (OneRow* row : {&row_, &rejectedRow_}) {
        row->setNumberOfColumns(n);
        for (int c = 0; c < n; ++c)
            row->setColName(c, fedNames_[c]);
    }
    row_.setMetaType(fedColumn_[0], MetaInfo(MetaInfo::Key, -1));
    row_.setMetaType(fedColumn_[1], MetaInfo(MetaInfo::Key, -1));
    row_.setMetaType(fedColumn_[2], MetaInfo(MetaInfo::Double, -1));
    void** values = row_.getAllColForWrite();
    values[fedColumn_[0]] = &fieldA_;
    values[fedColumn_[1]] = &fieldB_;
    values[fedColumn_[2]] = &fieldW_;

    const bool dense = setup_.ids != IdsMode::Plain;
    // While every identifier is a number the rows are numbered block by
    // block, and kept as arcs of their provisional numbers or folded into
    // their pairs; after a name, by their first-seen indices as they come.
    blocking_ = dense;
    if (blocking_) {
        if (merge_)
            blockMerge_.emplace(*setup_.merge, std::min(254, 4 * hash_shares::hostThreads()));
        rows_->wantNumbers(column_[0], column_[1], column_[2]);
    }
    bool stopped = false;
    while (true) {
        if (blocking_ && takeNumbers(&stopped)) {
            if (stopped)
                break;
            continue;
        }
        if (blocking_ && takeReadyRows(&stopped)) {
            if (stopped)
                break;
            continue;
        }
        const OneRow* row = rows_->nextRow();
        if (!row)
            break;
        ++counts_.rowsRead;
        if (counts_.rowsRead % kPollRows == 0 && run_ && !run_->runGoesOn())
            break;
        uint32_t ids[2] = {0, 0};
        IdentifierMap::Cell cells[2];
        if (!readNode(*row, 0, &ids[0], &cells[0])) {
            reject(*row, 0);
            break;
        }
        if (!readNode(*row, 1, &ids[1], &cells[1])) {
            reject(*row, 1);
            break;
        }
        bool ok = false;
        const double w = row->colAsDouble(column_[2], &ok);
        if (!ok || w < 0) {
            reject(*row, 2);
            break;
        }
        if (w == 0) {
            ++counts_.zeroWeight;
            continue;
        }
        if (std::isnan(w)) {
            ++counts_.nanWeight;
            continue;
        }
        ++accepted_;
        if (blocking_) {
            if (cells[0].number && cells[1].number) {
                Block& block = filling();
                block.ids.push_back(cells[0].value);
                block.ids.push_back(cells[1].value);
                block.weights.push_back(w);
                if (block.weights.size() == setup_.blockRows)
                    handBlock();
                continue;
            }
            stopBlocks();
        }
        if (dense && map_.numeric() && cells[0].number && cells[1].number) {
            pending_.push_back({cells[0].value, cells[1].value, w, false});
        } else {
            if (dense) {
                if (map_.numeric())
                    flush();  // this text identifier turns the numbers held into texts
                for (int k = 0; k < 2; ++k)
                    ids[k] = map_.add(cells[k]);
            }
            pending_.push_back({ids[0], ids[1], w, true});
        }
        if (pending_.size() == kBatch)
            flush();
    }
    if (blocking_)
        endBlocks();
    flush();
    return true;
}

// One stage's thread: it works on block *done once the stage before has
// passed it (*ready), blocks in row order, until the stages quit.
void ArcFeed::stageLoop(uint64_t* done, const uint64_t* ready, const std::function<void(Block&)>& work)
{
    std::unique_lock<std::mutex> lock(stageMutex_);
    for (;;) {
        stageWake_.wait(lock, [&] { return *done < *ready || stagesQuit_; });
        if (stagesQuit_)
            return;
        Block& block = blocks_[*done % kBlocks];
        lock.unlock();
        try {
            work(block);
        } catch (...) {
            lock.lock();
            if (!stageError_)
                stageError_ = std::current_exception();
            stageWake_.notify_all();
            return;
        }
        lock.lock();
        ++*done;
        stageWake_.notify_all();
    }
}

template <class Until>
void ArcFeed::waitForStages(std::unique_lock<std::mutex>& lock, Until until)
{
    stageWake_.wait(lock, [&] { return stageError_ || until(); });
    if (stageError_)
        std::rethrow_exception(stageError_);
}

bool ArcFeed::takeReadyRows(bool* stopped)
{
    RowRun run;
    if (!rows_->readyRows(&run))
        return false;
    size_t n = 0;
    for (; n < run.rows; ++n) {
        const CellValue* values = run.values + n * run.columns;
        const CellValue& a = values[column_[0]];
        const CellValue& b = values[column_[1]];
        const CellValue& w = values[column_[2]];
        // Anything but two number identifiers and a weight the operator
        // takes goes the way of single rows.
        if (!a.digits || !b.digits || !w.numberOk || w.number < 0)
            break;
        ++counts_.rowsRead;
        if (counts_.rowsRead % kPollRows == 0 && run_ && !run_->runGoesOn()) {
            ++n;
            *stopped = true;
            break;
        }
        const uint64_t ids[2] = {uint64_t(a.number), uint64_t(b.number)};
        if (plainOk_)
            plainOk_ = ids[0] <= setup_.maxNodeIdx && ids[1] <= setup_.maxNodeIdx;
        if (w.number == 0) {
            ++counts_.zeroWeight;
            continue;
        }
        if (std::isnan(w.number)) {
            ++counts_.nanWeight;
            continue;
        }
        ++accepted_;
        Block& block = filling();
        block.ids.push_back(ids[0]);
        block.ids.push_back(ids[1]);
        block.weights.push_back(w.number);
        if (block.weights.size() == setup_.blockRows)
            handBlock();
    }
    if (n > 0)
        rows_->takeRows(n);
    return n > 0;
}

bool ArcFeed::takeNumbers(bool* stopped)
{
    NumberRun run;
    if (!rows_->readyNumbers(&run))
        return false;
    size_t n = 0;
    while (n < run.rows) {
        // The rows up to the next poll of the run, the polled row last: a
        // stop takes that row without adding it, as single rows do.
        const size_t toPoll = size_t(kPollRows - counts_.rowsRead % kPollRows);
        const size_t m = std::min(run.rows - n, toPoll);
        counts_.rowsRead += int64_t(m);
        numbersTaken_ += m;
        const bool stop = m == toPoll && run_ && !run_->runGoesOn();
        addNumbers(run.ids + 2 * n, run.weights + n, stop ? m - 1 : m);
        n += m;
        if (stop) {
            *stopped = true;
            break;
        }
    }
    rows_->takeRows(n);
    return true;
}

void ArcFeed::addNumbers(const uint64_t* ids, const double* weights, size_t rows)
{
    if (plainOk_) {
        uint64_t most = 0;
        for (size_t i = 0; i < 2 * rows; ++i)
            most = std::max(most, ids[i]);
        plainOk_ = most <= setup_.maxNodeIdx;
    }
    // Runs of rows of weights above 0 (digits: never NaN), each into the
    // block at once.
    size_t i = 0;
    while (i < rows) {
        if (weights[i] == 0) {
            ++counts_.zeroWeight;
            ++i;
            continue;
        }
        Block& block = filling();
        const size_t end = std::min(rows, i + (setup_.blockRows - block.weights.size()));
        size_t j = i + 1;
        while (j < end && weights[j] != 0)
            ++j;
        block.ids.insert(block.ids.end(), ids + 2 * i, ids + 2 * j);
        block.weights.insert(block.weights.end(), weights + i, weights + j);
        accepted_ += j - i;
        if (block.weights.size() == setup_.blockRows)
            handBlock();
        i = j;
    }
}

void ArcFeed::handBlock()
{
    if (!numberer_.joinable()) {
        // The threads left beside the table's reader (its own thread and
        // its splitting ones) and this one, which reads the rows: about
        // four in nine number, the others fold (a row's fold costs about
        // as much as its two identifiers' numbering and a third more).
        // When the first block came as numbers only, the splitting threads
        // wait most of the time (together they keep less than a processor
        // busy): the stages take their processors too.
        const int splitting = numbersTaken_ > 0 ? 0 : CsvReader::readAheadWorkers();
        const int threads = setup_.blockThreads > 0
                                ? setup_.blockThreads
                                : std::max(1, hash_shares::hostThreads() - splitting - 2);
        // Without --merge the second stage only appends each block's arcs:
        // every thread numbers.
        const int numbering = blockMerge_ ? std::max(1, (4 * threads + 4) / 9) : threads;
        numberTeam_ = std::make_unique<WorkTeam>(numbering);
        foldTeam_ = std::make_unique<WorkTeam>(std::max(1, threads - numbering));
        numberer_ = startSignalFreeThread([this] {
            stageLoop(&numbered_, &handed_,
                      [this](Block& b) { map_.numberBlock(b.ids.data(), b.ids.size(), *numberTeam_); });
        });
        folder_ = startSignalFreeThread([this] {
            stageLoop(&folded_, &numbered_, [this](Block& b) {
                if (blockMerge_)
                    blockMerge_->foldBlock(b.ids.data(), b.weights.data(), b.weights.size(), *foldTeam_);
                else
                    keepArcs(b);
            });
        });
    }
    {
        std::unique_lock<std::mutex> lock(stageMutex_);
        ++handed_;
        stageWake_.notify_all();
        // The next block to read is free once the block read three before it is folded.
        waitForStages(lock, [this] { return handed_ - folded_ < uint64_t(kBlocks); });
    }
    Block& next = filling();
    next.ids.clear();
    next.weights.clear();
}

void ArcFeed::stopStages()
{
    if (!numberer_.joinable() && !folder_.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(stageMutex_);
        stagesQuit_ = true;
    }
    stageWake_.notify_all();
    // The second may not have started.
    if (numberer_.joinable())
        numberer_.join();
    if (folder_.joinable())
        folder_.join();
}

void ArcFeed::endBlocks()
{
    handBlock();
    {
        std::unique_lock<std::mutex> lock(stageMutex_);
        waitForStages(lock, [this] { return folded_ == handed_; });
    }
    stopStages();
    numberTeam_.reset();
    foldTeam_.reset();
    blocking_ = false;
    for (Block& block : blocks_) {
        block.ids = {};
        block.weights = {};
    }
}

void ArcFeed::stopBlocks()
{
    rows_->stopNumbers();
    endBlocks();
    const std::vector<uint32_t> firstSeen = map_.leaveBlocks();
    if (!blockMerge_) {
        // The arcs kept go on with the first-seen indices of their identifiers.
        WorkTeam team(hash_shares::threadsFor(arcs_.size(), 0));
        renumberArcs([&firstSeen](uint32_t n) { return firstSeen[n]; }, team);
        return;
    }
    // The block fold's pairs start the first-seen fold, in the order of their first rows.
    blockMerge_->fold();
    counts_.selfLoops += int64_t(blockMerge_->selfLoops());
    merge_->start(blockMerge_->pairs(), blockMerge_->rows(), [this, &firstSeen](uint32_t* a, uint32_t* b, double* w) {
        blockMerge_->next(a, b, w);
        *a = firstSeen[*a];
        *b = firstSeen[*b];
    });
    blockMerge_.reset();
}

void ArcFeed::flush()
{
    // Every look-up of the batch is asked for before the first one is made,
    // so that their cache misses overlap; the look-ups themselves, and so
    // the first-seen indices and the merge, go in row order.
    for (const Pending& p : pending_)
        if (!p.mapped) {
            map_.prefetchNumber(p.a);
            map_.prefetchNumber(p.b);
        }
    for (const Pending& p : pending_)
        if (!p.mapped) {
            map_.prefetchNumberEntry(p.a);
            map_.prefetchNumberEntry(p.b);
        }
    for (Pending& p : pending_)
        if (!p.mapped) {
            IdentifierMap::Cell cell;
            cell.number = true;
            cell.value = p.a;
            p.a = map_.add(cell);
            cell.value = p.b;
            p.b = map_.add(cell);
        }
    if (!merge_) {
        for (const Pending& p : pending_)
            arcs_.push_back(Arc{uint32_t(p.a), uint32_t(p.b), p.w});
        pending_.clear();
        return;
    }
    for (const Pending& p : pending_) {
        if (p.a == p.b)
            ++counts_.selfLoops;
        else
            merge_->add(uint32_t(p.a), uint32_t(p.b), p.w);
    }
    pending_.clear();
}

void ArcFeed::keepArcs(const Block& block)
{
    const size_t n = block.weights.size();
    for (size_t k = 0; k < n; ++k)
        arcs_.push_back(Arc{uint32_t(block.ids[2 * k]), uint32_t(block.ids[2 * k + 1]), block.weights[k]});
}

template <class To>
void ArcFeed::renumberArcs(To to, WorkTeam& team)
{
    constexpr size_t kChunk = ChunkedArray<Arc>::kChunk;
    const size_t n = arcs_.size();
    team.run((n + kChunk - 1) / kChunk, [&](size_t c) {
        for (size_t i = c * kChunk; i < std::min(n, (c + 1) * kChunk); ++i) {
            Arc& arc = arcs_[i];
            arc.a = to(arc.a);
            arc.b = to(arc.b);
        }
    });
}

void ArcFeed::reject(const OneRow& row, int column)
{
    rejectedColumn_ = column;
    rejectedLine_ = table_->lineNumber();
    for (int k = 0; k < 3; ++k)
        rejectedText_[k] = std::string(row.textCell(column_[k]));
    // The node cells before the rejected one passed the operator's check.
    rejectedValid_[0] = column > 0;
    rejectedValid_[1] = column > 1;
}

void ArcFeed::number()
{
    if (setup_.ids == IdsMode::Plain) {
        fillRejectedRow(false);
        return;
    }
    counts_.identifiers = int64_t(map_.size());
    bool dense = true;
    // Every cell a number within maxNodeIdx (so the map is numeric): plain
    // unless sparse.
    if (setup_.ids == IdsMode::Auto && plainOk_)
        dense = !map_.numeric() || sparseIdentifiers(map_.largestValue(), accepted_);
    // After blocks, the provisional numbers are sorted and the pairs or
    // arcs renumbered on a team of every thread (the table is read), whose
    // threads sleep once it is done.
    std::unique_ptr<WorkTeam> team;
    const bool blocks = map_.numberingBlocks();
    if (blocks)
        team = std::make_unique<WorkTeam>(setup_.blockThreads > 0 ? setup_.blockThreads : hash_shares::hostThreads());
    map_.finish(team.get());
    counts_.dense = dense;
    if (dense && map_.size() > size_t(setup_.maxNodeIdx) + 1) {
        // The dense numbers would run past maxNodeIdx: the operator would
        // reject a number the user never wrote.
        fault_ = QStringLiteral("ERROR: the arc table has %1 distinct node identifiers, numbered 0 to %2, more than "
                                "maxNodeIdx %3 allows; raise it with --set maxNodeIdx=%2")
                     .arg(map_.size())
                     .arg(map_.size() - 1)
                     .arg(setup_.maxNodeIdx);
        return;
    }
    // The merged pairs and the arcs kept from blocks take the numbers the pin
    // sees now, on every thread; arcs of first-seen indices take them one by
    // one as they are fed. False when nothing was renumbered.
    const auto renumberHeld = [&](auto to) {
        if (blockMerge_)
            blockMerge_->renumber(to, *team);
        else if (merge_)
            merge_->renumber(to);
        else if (blocks)
            renumberArcs(to, *team);
        else
            return false;
        return true;
    };
    if (dense) {
        final_ = renumberHeld([this](uint32_t n) { return map_.dense(n); });
    } else {
        // Every identifier is a key within maxNodeIdx: feed the keys.
        keyOf_.resize(map_.numbered());
        for (size_t i = 0; i < keyOf_.size(); ++i)
            keyOf_[i] = uint32_t(map_.number(map_.dense(uint32_t(i))));
        map_ = IdentifierMap();
        if (renumberHeld([this](uint32_t n) { return keyOf_[n]; })) {
            keyOf_.clear();
            keyOf_.shrink_to_fit();
            final_ = true;
        }
    }
    fillRejectedRow(dense);
}

void ArcFeed::fillRejectedRow(bool dense)
{
    if (rejectedColumn_ < 0)
        return;
    // A node cell that passed the check shows a number the pin accepts.
    for (int k = 0; k < 2; ++k)
        if (dense && rejectedValid_[k])
            rejectedText_[k].assign(1, '0');
    for (int k = 0; k < 3; ++k)
        rejectedCells_[fedColumn_[k]] = rejectedText_[k];
    rejectedRow_.setTextCells(rejectedCells_);
}

void ArcFeed::release()
{
    numberTeam_.reset();
    arcs_.clear();
    if (merge_)
        merge_->clear();
    map_.releaseFirstSeen();
    keyOf_.clear();
    keyOf_.shrink_to_fit();
    if (blockMerge_)
        blockMerge_->clear();
    // What the feed held is given back to the system before the operator
    // builds its graph: the allocator keeps freed blocks below its mmap
    // threshold (which grows up to 32 MiB) in its heaps, the main one and
    // those of the stages' threads, where the operator's large arrays,
    // mapped on their own, never reuse them.
    ::malloc_trim(0);
}

