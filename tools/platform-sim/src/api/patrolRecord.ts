import { beijingText } from "../core/clock.js";
import type { Workflow } from "../seed/data.js";
import type { Sim } from "../sim.js";
import { stationName } from "./scope.js";

// The inspection record a completed round of a work order leaves: its items as they were
// checked, locked from then on.

export interface InspectionItemInput {
  itemName: string;
  inspectionContent: string;
  status: string;
  resultType: string;
  resultState: number | null;
  attachments: { fileUrl: string; fileName: string }[];
}

export interface RoundInput {
  round: number;
  items: InspectionItemInput[];
  approvalState: string | null;
  submitterName: string | null;
}

export type InspectionRecord = ReturnType<typeof inspectionRecordOf>;

export function inspectionRecordOf(sim: Sim, w: Workflow, round: RoundInput, id: number) {
  const items = round.items;
  const recorded = items.filter((i) => i.resultState === 0 || i.resultState === 1);
  return {
    id, recordNumber: `XJ-${w.workflowNumber}-${round.round}`, workflowNo: w.workflowNumber, executionRound: round.round, isCurrentRound: true,
    stationCode: w.stationCode, stationName: stationName(sim, w.stationCode), flowKind: w.workflowType, flowStatus: w.flowStatus,
    finishedAt: w.finishedAt, overdueAt: w.flowStatus === "TIMEOUT" ? w.deadline : null,
    totalCheckCount: items.length, completedCheckCount: items.filter((i) => i.status === "DONE" || i.status === "SKIPPED").length,
    recordedCheckCount: recorded.length, passedCheckCount: recorded.filter((i) => i.resultState === 1).length,
    abnormalCheckCount: recorded.filter((i) => i.resultState === 0).length, executorName: w.assigneeName, submitterName: round.submitterName,
    approvalState: round.approvalState, source: null,
    items: items.map((i) => ({
      itemName: i.itemName, content: i.inspectionContent, itemStatus: i.status === "SKIPPED" ? "DONE" : i.status, resultState: i.resultState, resultType: i.resultType,
      attachments: i.attachments.map((a) => ({ fileUrl: a.fileUrl, originalName: a.fileName })),
    })),
  };
}

const stored = new WeakMap<object, InspectionRecord[]>();

/** The records completed rounds left in this run of the simulator. */
export function storedInspectionRecords(sim: Sim): InspectionRecord[] {
  let list = stored.get(sim.data);
  if (!list) stored.set(sim.data, (list = []));
  return list;
}

/** Keeps the record of a round just completed; earlier rounds of the order stop being current. */
export function storeInspectionRecord(sim: Sim, w: Workflow, round: RoundInput, _remarks: string): InspectionRecord {
  const list = storedInspectionRecords(sim);
  for (const r of list) if (r.workflowNo === w.workflowNumber) r.isCurrentRound = false;
  const rec = inspectionRecordOf(sim, w, round, 10_000 + list.length + 1);
  list.push(rec);
  return rec;
}

/** The approval state of an order's current record follows the order's own approval. */
export function followApproval(sim: Sim, w: Workflow, approvalState: string | null): void {
  for (const r of storedInspectionRecords(sim)) if (r.workflowNo === w.workflowNumber && r.isCurrentRound) r.approvalState = approvalState;
}
