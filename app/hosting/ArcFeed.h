#pragma once
// ArcFeed: the source of input pin 0 when sna prepares the arc table before
// the operator sees it (--ids dense or auto, --merge).
//
// On the operator's first request for a row the feed reads the whole table
// (CsvReader) and checks every row in the operator's own order (first node,
// second node, weight): it drops the rows of weight 0 or NaN (as the operator
// would). While every identifier is a number (--ids dense or auto), the
// rows are gathered in blocks of 2^18 rows, 2^20 for a table of 1 GiB or
// more (from a table read ahead, the reader's threads keep a block of text
// whose rows are all number identifiers and weights of digits as numbers
// only, two identifiers and a weight a row, which are taken into the block
// a run at a time, a copy per run of rows of weights above 0; a block's
// worth of rows whose cells were converted ahead is taken at once, without
// a call per row, as long as they hold number identifiers and weights the
// operator takes; any other row goes the single way); when the rows come
// as numbers, the reader's splitting threads are mostly idle and the stages
// get their processors too. A full block goes through two stages while the
// next one is read, each a thread of its own with a team of sleeping
// threads (WorkTeam; the two teams share the threads the table's reader
// leaves): the first gives the block's identifiers provisional numbers
// (IdentifierMap::numberBlock); the second keeps its rows as arcs of those
// numbers (16 bytes each, in row order) or, with --merge, folds them by
// hash shares of their pairs (ArcMergeShares: self-loops dropped, each
// share in row order on one thread, so the sums and the order of first
// rows are those of the fold row by row, on any number of threads). Each
// stage takes the blocks in row order, and three blocks are in flight:
// while block k is kept or folded, block k+1 is numbered and block k+2
// read. A text identifier (or --ids plain) ends the blocks, or has them
// never start: every identifier then gets its first-seen index in the
// IdentifierMap as the row is read (the kept arcs and pairs renumbered to
// those indices first), and the arcs are kept (16 bytes each) or folded
// row by row (ArcMerge, on the reading thread). Once the table is read,
// the identifiers are numbered (dense: 0..D-1 in ascending identifier
// order, IdentifierMap) or kept as keys (plain), the arcs and pairs of the
// blocks renumbered to them on every thread, and the arcs are handed to
// the operator in the table's order (merged pairs in the order of their
// first rows) as rows of three typed columns named as the operator's
// columns a, b and w: the rows the host would give it from an upstream
// operator. When the arcs are fed it frees them and gives their memory back
// to the system, before the operator builds its graph.
//
// The first row the operator would reject (an identifier it cannot read, a
// weight that is no number or below 0) ends the reading: that row is fed
// after the arcs of the rows before it, with its own cell texts (a valid
// identifier's cell in dense mode carries the text "0"), so the operator
// fails on it with its own message, quoting the user's cell. A table fault
// (a malformed line) is passed on after the arcs before it, as the reader
// reports it. A table whose header lacks one of the three columns, or whose
// weight column is also a node column, is fed as it stands: the operator
// reports it in its own words.
//
// --ids auto reads digits with leading zeros as their number, as the operator
// reads a key (007 is 7; IdentifierMap::classifyDigits), and numbers densely
// when an identifier is no number within maxNodeIdx (a name, a phone number
// above 2^32, anything above maxNodeIdx), and when
// the numeric identifiers are sparse (AutoIds: the operator's counter would
// cost more than twice the arcs kept); otherwise it feeds the identifiers' own
// values. A regular file's table is decided before the run (preScanIds)
// and, when plain, fed as it stands without this feed. Both ways give
// the operator the same graph with the same node order, so the results are
// the same as --ids plain on every table that --ids plain accepts.
//
// When the dense numbers 0..D-1 would pass maxNodeIdx (D - 1 above it),
// the feed fails before it hands on any arc, with one line that names D,
// maxNodeIdx and the --set that raises it: the operator would otherwise
// reject a dense number that the user never wrote.
//
// The run is polled every 1024 rows: a stop ends the reading and the feed
// ends without a row. Memory: the identifiers' 13 to 18 bytes each
// (IdentifierMap) and 16 bytes per arc until the arcs are fed; with
// --merge 17 bytes per pair (16 with ArcMerge) plus the merge's indexes of
// 5 to 10 bytes per pair while reading, and no bytes per row; while blocks
// are numbered, three blocks of 6 MB (24 MB from 1 GiB on) and the two
// stages' scratch of 6 MB (24 MB).

#include "app/table/ArcMerge.h"
#include "app/table/IdentifierMap.h"
#include "host/OneRow.h"
#include "host/RowSource.h"

#include <QString>

#include <cstdint>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class TableSource;
class GlobalParameters;

enum class IdsMode { Auto, Dense, Plain };
// "auto", "dense" or "plain"; false for anything else.
bool parseIdsMode(std::string_view name, IdsMode* mode);

struct ArcFeedSetup {
    QString a, b, w;      // the operator's column parameters
    uint32_t maxNodeIdx;  // the operator's parameter
    IdsMode ids = IdsMode::Auto;
    std::optional<MergeRule> merge;
    // Rows numbered and folded together while every identifier is a number
    // (--merge; 0: by the table's size, ArcFeed::blockRowsFor), and the
    // threads of the two stages together (0: those the table's reader
    // leaves). The arcs never depend on either.
    size_t blockRows = 0;
    int blockThreads = 0;
};

// What the feed read and handed on, for the run's summary.
struct ArcFeedCounts {
    int64_t rowsRead = 0;     // data rows taken from the table (a rejected row included)
    int64_t zeroWeight = 0;   // dropped: weight 0
    int64_t nanWeight = 0;    // dropped: weight NaN
    int64_t selfLoops = 0;    // dropped by --merge: both ends the same node
    int64_t merged = 0;       // folded by --merge into the arc of an earlier row
    int64_t arcsFed = 0;      // arcs handed to the pin
    int64_t identifiers = 0;  // distinct node identifiers of the arcs (not counted with --ids plain)
    std::string leadingZero;  // --ids auto: the first cell of digits with leading zeros, read as its number
    bool prepared = false;    // false: the table was fed as it stands
    bool dense = false;       // the pin saw dense numbers
    double readSeconds = 0;   // reading and preparing the table
};

class ArcFeed : public RowSource {
public:
    // The table and the run stay the caller's and must outlive the feed.
    // The table's rows are read through rows (a feed that passes them on
    // unchanged, PinFeed), or straight from the table when rows is null;
    // its header and line numbers come from the table.
    ArcFeed(TableSource* table, RowSource* rows, ArcFeedSetup setup, const GlobalParameters* run);
    ~ArcFeed() override;

    OneRow* nextRow() override;
    bool failed() const override;
    QString errorMessage() const override;
    double progress() const override;
    const OneRow* layout() const override;

    // The merge's block of rows for a table of sizeHint bytes (-1: not
    // known): 2^18 rows, and 2^20 from 1 GiB on, where the stages' hand-overs
    // of 2^18 rows cost more than the blocks' memory (98.8M rows, 2.66 GB: the
    // read 12% shorter for 1 byte more per pair; 10.2M rows: no gain, and
    // 13 bytes more per pair).
    static size_t blockRowsFor(int64_t sizeHint);

    const ArcFeedCounts& counts() const { return counts_; }
    // True once the pin has seen dense numbers: output identifiers and
    // messages are to be translated through identifiers().
    bool dense() const { return counts_.dense; }
    // True once the table is prepared with --ids dense or auto: any
    // identifier of 1 to 65535 bytes reaches the pin.
    bool anyIdentifier() const { return counts_.prepared && setup_.ids != IdsMode::Plain; }
    const IdentifierMap& identifiers() const { return map_; }
    // The user's identifier of a node number the operator quotes.
    std::string userIdentifier(uint32_t number) const;
    // Data line of the row the operator rejected (the header is line 1),
    // 0 when none was.
    int64_t rejectedLine() const { return rejectedLine_; }

private:
    enum class Stage { Unread, AsItStands, Arcs, Rejected, End };
    struct Arc {
        uint32_t a, b;
        double w;
    };

    void prepare();
    // Reads the rows; false when the table holds none of the columns.
    bool readRows();
    // The cell of node column k (0: a, 1: b) checked as the operator
    // would; false when the row is rejected there.
    // With --ids plain *id is the key; otherwise *cell is the identifier.
    bool readNode(const OneRow& row, int k, uint32_t* id, IdentifierMap::Cell* cell);
    // The accepted rows held: identifiers mapped and arcs kept or merged.
    void flush();
    void reject(const OneRow& row, int column);
    void number();
    // The cells the operator sees in the rejected row, if there is one:
    // its own texts, a node cell that passed the check as a dense number.
    void fillRejectedRow(bool dense);
    // Blocks of rows of number identifiers (--merge): a full block is
    // handed to the numbering stage (IdentifierMap::numberBlock), which
    // hands it to the folding stage (ArcMergeShares::foldBlock), each on a
    // thread and team of its own, in row order; returns once the next
    // block to read is free.
    void handBlock();
    // While numbering blocks: takes the rows the table holds ready (RowRun)
    // as long as they are rows of number identifiers converted ahead and
    // weights the operator accepts, the same as single rows but without a
    // call per row. False when the next row is to be read on its own; a
    // stop of the run sets *stopped.
    bool takeReadyRows(bool* stopped);
    // The same for rows the table holds ready as numbers only (NumberRun:
    // rows of two number identifiers and a weight of digits, split so on
    // the reader's threads): taken into the blocks a run at a time.
    bool takeNumbers(bool* stopped);
    // Rows as numbers, all taken: into the blocks, weight 0 dropped.
    void addNumbers(const uint64_t* ids, const double* weights, size_t rows);
    // Hands on the last block, waits until every block is folded and ends
    // the stages.
    void endBlocks();
    // A text identifier while numbering blocks: the first-seen way from now on.
    void stopBlocks();
    void release();

    TableSource* table_;
    RowSource* rows_;
    ArcFeedSetup setup_;
    const GlobalParameters* run_;
    Stage stage_ = Stage::Unread;
    ArcFeedCounts counts_;

    // Columns: in the table, and of the rows fed (a, b, w without repeats).
    int column_[3] = {-1, -1, -1};
    int fedColumn_[3] = {0, 1, 2};
    QStringList fedNames_;
    bool plainOk_ = true;  // every identifier cell so far is a number within maxNodeIdx
    uint64_t accepted_ = 0;  // rows of weight above 0 taken so far

    IdentifierMap map_;
    ChunkedArray<Arc> arcs_;
    std::optional<ArcMerge> merge_;
    // While every identifier is a number (--merge with --ids dense, auto):
    // the fold of the numbered blocks, by shares of the pairs on all threads.
    std::optional<ArcMergeShares> blockMerge_;
    std::vector<uint32_t> keyOf_;  // plain feed of a mapped table: first-seen index -> key
    size_t next_ = 0;
    // Accepted rows not yet mapped and merged: identifier values (number
    // identifiers not yet mapped) or first-seen indices / keys (mapped).
    struct Pending {
        uint64_t a, b;
        double w;
        bool mapped;
    };
    std::vector<Pending> pending_;
    // While every identifier is a number (--merge with --ids dense, auto):
    // blocks of rows, two identifier values and a weight each. Block k
    // (from 0, in row order) is blocks_[k % 3]: the reader fills block
    // handed_, the numbering stage numbers blocks below handed_ and the
    // folding stage folds blocks below numbered_; block k + 3 is read once
    // block k is folded.
    struct Block {
        std::vector<uint64_t> ids;  // a and b of each row
        std::vector<double> weights;
    };
    static constexpr int kBlocks = 3;
    Block blocks_[kBlocks];
    Block& filling() { return blocks_[handed_ % kBlocks]; }
    std::mutex stageMutex_;
    std::condition_variable stageWake_;  // a block handed on, numbered or folded; or the end
    uint64_t handed_ = 0, numbered_ = 0, folded_ = 0;
    bool stagesQuit_ = false;
    // What a stage threw (an allocation that failed), under stageMutex_:
    // the stage ends, and the reading thread throws it when it next waits
    // for the stages.
    std::exception_ptr stageError_;
    // The stages' threads, each with its team (the thread among them), made
    // once for the whole table.
    std::thread numberer_, folder_;
    std::unique_ptr<WorkTeam> numberTeam_, foldTeam_;
    void stageLoop(uint64_t* done, const uint64_t* ready, const std::function<void(Block&)>& work);
    // Without --merge, the second stage: a numbered block's rows appended
    // to the arcs as they are (provisional numbers), in row order.
    void keepArcs(const Block& block);
    // Every kept arc's node numbers n replaced by to(n), on the team's threads.
    template <class To>
    void renumberArcs(To to, WorkTeam& team);
    // Waits under `lock` until `until` holds; throws what a stage threw.
    template <class Until>
    void waitForStages(std::unique_lock<std::mutex>& lock, Until until);
    void stopStages();
    bool blocking_ = false;
    uint64_t numbersTaken_ = 0;  // rows taken as numbers only (takeNumbers)
    bool final_ = false;  // arcs_ and merge_ hold the numbers the pin sees

    OneRow row_;
    uint32_t fieldA_ = 0, fieldB_ = 0;
    double fieldW_ = 0.0;

    // The rejected row: its three cells and where it is rejected.
    OneRow rejectedRow_;
    std::string rejectedText_[3];
    std::string_view rejectedCells_[3];
    int rejectedColumn_ = -1;
    bool rejectedValid_[2] = {false, false};
    int64_t rejectedLine_ = 0;
    // The feed's own fault (too many identifiers for maxNodeIdx), empty when none.
    QString fault_;
};
