#pragma once
// The scoreboard of one rule base evaluation: the rules that hit and the boolean groups whose
// arguments reached their target, in the order in which they were scored.
#include "xrengine/xrengineexport.h"

class Rule;
class BooleanOperator;

class XRENGINE_API CScoreBoard {
  public:
    CScoreBoard();
    ~CScoreBoard();
    CScoreBoard(const CScoreBoard&) = delete;
    CScoreBoard& operator=(const CScoreBoard&) = delete;

    // Empties both lists into their free lists (nodes are recycled, never freed here) and
    // restarts the cursor.
    void Reset();
    // Appends; 1, or 0 when no node could be had.
    int AddHitRule(Rule* rule);
    int AddReachedGroup(BooleanOperator* group);
    // Both cursors share one started flag: the first call after a restart returns the first
    // element, later calls the next one; null at the end.
    Rule* NextHitRule();
    BooleanOperator* NextReachedGroup();
    void RestartCursor() { m_cursorStarted = 0; }
    // Frees every node, free or in use.
    void FreeAll();

    int GetHitRuleCount() const { return m_hitRules.count; }
    int GetReachedGroupCount() const { return m_reachedGroups.count; }

  private:
    struct Node {
        void* element;
        Node* next;
    };
    struct NodeList {
        int count = 0;
        Node* first = nullptr;
        Node* last = nullptr;
    };

    static int Append(NodeList& list, NodeList& freeList, void* element);
    static void MoveAll(NodeList& from, NodeList& to);
    static void FreeList(NodeList& list);
    void* Next(NodeList& list, Node*& cursor);

    int m_cursorStarted = 0;
    NodeList m_freeHitRules;
    NodeList m_hitRules;
    Node* m_hitCursor = nullptr;
    NodeList m_freeReachedGroups;
    NodeList m_reachedGroups;
    Node* m_groupCursor = nullptr;
};
