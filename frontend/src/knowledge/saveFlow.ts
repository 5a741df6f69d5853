export interface SavedResource {
  id: number
  version: number
}

export interface ResourceWriter {
  /** Creates the resource (no id) or updates the one with this id. */
  write(id: number | undefined): Promise<SavedResource>
  submit(saved: SavedResource): Promise<void>
}

/**
 * Saving (and submitting) a resource from one editor. Once the server has created the
 * resource the editor keeps its id, so a retry after a failed submit never creates a
 * second one; when the form is unchanged since that write only the submit is repeated.
 */
export function createResourceSaver(existingId: number | undefined) {
  let kept: { saved: SavedResource; form: string } | null = null
  return {
    /** The id later writes go to. */
    get id(): number | undefined {
      return kept?.saved.id ?? existingId
    },
    get version(): number | undefined {
      return kept?.saved.version
    },
    async save(form: string, submit: boolean, writer: ResourceWriter): Promise<SavedResource> {
      let saved: SavedResource
      if (submit && kept && kept.form === form) {
        saved = kept.saved
      } else {
        saved = await writer.write(kept?.saved.id ?? existingId)
        kept = { saved, form }
      }
      if (submit) await writer.submit(saved)
      return saved
    },
  }
}
